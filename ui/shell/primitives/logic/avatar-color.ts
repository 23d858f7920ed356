import { firstCharacter } from './text-cut';

export const AVATAR_PALETTE = ['#5865f2', '#57f287', '#fee75c', '#eb459e', '#ed4245', '#f47b67', '#45ddc0', '#5dadec'] as const;

/**
 * One palette colour per name, from a string hash: for each UTF-16 code unit
 * c, h becomes c + int32(int32(h) * 32) - h. Only the product is wrapped to
 * 32 bits, h itself is not.
 */
export function avatarColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) {
    h = name.charCodeAt(i) + (h << 5) - h;
  }
  return AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length];
}

/**
 * The first character of each of the first two blank-separated pieces of the
 * name, upper-cased. Characters are whole as the user sees them: an emoji
 * with its skin tone and joined parts, a flag, a letter with its marks.
 */
export function initialsOf(name: string): string {
  let initials = '';
  let found = 0;
  for (let from = 0; found < 2 && from <= name.length;) {
    const blank = name.indexOf(' ', from);
    const end = blank < 0 ? name.length : blank;
    if (end > from) {
      initials += firstCharacter(name.slice(from, end));
      found++;
    }
    from = end + 1;
  }
  return initials.toUpperCase();
}
