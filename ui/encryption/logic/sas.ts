// The emoji (or number) comparison of a verifier, as the dialog shows it.

export interface SasValue {
  emoji?: readonly (readonly [string, string])[];
  decimal?: readonly number[];
}

export interface SasCallbacks {
  sas: SasValue;
  confirm(): Promise<void>;
  mismatch(): void;
  cancel(): void;
}

/** The comparison with its three functions bound, or null when anything is missing. */
export function adaptSasCallbacks(value: unknown): SasCallbacks | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as { sas?: unknown; confirm?: unknown; mismatch?: unknown; cancel?: unknown };
  if (!v.sas || typeof v.sas !== 'object') return null;
  if (typeof v.confirm !== 'function' || typeof v.mismatch !== 'function' || typeof v.cancel !== 'function') return null;
  return {
    sas: v.sas as SasValue,
    confirm: (v.confirm as () => Promise<void>).bind(value),
    mismatch: (v.mismatch as () => void).bind(value),
    cancel: (v.cancel as () => void).bind(value),
  };
}

// The emoji of a comparison, in the order of the Matrix list, by the names
// the encryption engine gives them (always English).
const SAS_EMOJI_NAMES = [
  'Dog',
  'Cat',
  'Lion',
  'Horse',
  'Unicorn',
  'Pig',
  'Elephant',
  'Rabbit',
  'Panda',
  'Rooster',
  'Penguin',
  'Turtle',
  'Fish',
  'Octopus',
  'Butterfly',
  'Flower',
  'Tree',
  'Cactus',
  'Mushroom',
  'Globe',
  'Moon',
  'Cloud',
  'Fire',
  'Banana',
  'Apple',
  'Strawberry',
  'Corn',
  'Pizza',
  'Cake',
  'Heart',
  'Smiley',
  'Robot',
  'Hat',
  'Glasses',
  'Spanner',
  'Santa',
  'Thumbs Up',
  'Umbrella',
  'Hourglass',
  'Clock',
  'Gift',
  'Light Bulb',
  'Book',
  'Pencil',
  'Paperclip',
  'Scissors',
  'Lock',
  'Key',
  'Hammer',
  'Telephone',
  'Flag',
  'Train',
  'Bicycle',
  'Aeroplane',
  'Rocket',
  'Trophy',
  'Ball',
  'Guitar',
  'Trumpet',
  'Bell',
  'Anchor',
  'Headphones',
  'Folder',
  'Pin',
];

/** The text key of an emoji's name ("Thumbs Up" → "sasEmoji.thumbsUp"), or null for a name not in the list. */
export function sasEmojiNameKey(name: string): `sasEmoji.${string}` | null {
  if (!SAS_EMOJI_NAMES.includes(name)) return null;
  const [first, ...rest] = name.split(' ');
  return `sasEmoji.${first.toLowerCase()}${rest.map((w) => w[0].toUpperCase() + w.slice(1).toLowerCase()).join('')}`;
}

/** What a finished verification verified, as its last screen says it. */
export type VerificationOutcome = 'thisSession' | 'notYet' | 'otherDevice' | 'otherUser';

/**
 * A verification between two devices of the user verifies the one that was
 * not verified yet: the other device when this session was verified before,
 * else this session, once the check says so (until then it is "not yet",
 * as the banner says). A verification of another user verifies that user.
 */
export function verificationOutcome(o: { selfVerification: boolean; verifiedBefore: boolean; verifiedNow: boolean }): VerificationOutcome {
  if (!o.selfVerification) return 'otherUser';
  if (o.verifiedBefore) return 'otherDevice';
  return o.verifiedNow ? 'thisSession' : 'notYet';
}
