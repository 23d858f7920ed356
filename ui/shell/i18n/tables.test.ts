import { describe, expect, test } from 'vitest';
import { de } from './de';
import { en } from './en';
import expectedKeys from './expected-keys.json';
import fixedTexts from './fixed-texts.json';

type Node = string | { readonly [key: string]: Node };

/** Dotted key -> text, in the table's own order. */
function flatten(node: Node, prefix = '', out = new Map<string, unknown>()): Map<string, unknown> {
  if (typeof node === 'string') {
    out.set(prefix, node);
    return out;
  }
  for (const [key, child] of Object.entries(node)) {
    flatten(child, prefix ? `${prefix}.${key}` : key, out);
  }
  return out;
}

const placeholders = (text: unknown) => [...String(text).matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

const tables = { de: flatten(de), en: flatten(en) };

// The only texts that take inserted values; all others are used whole.
const WITH_PLACEHOLDERS = [
  'login.accountCreated',
  'chat.moreReactions',
  'chat.dropPartlyTaken',
  'chat.dropUnreadable',
  'space.channelsInSpace',
  'modals.leaveChannelConfirm',
  'modals.roomSettings',
  'modals.invited',
  'modals.membersCount',
  'modals.emojiAdded',
  'modals.createChannelButton',
  'settings.updateAvailable',
  'settings.upToDate',
  'settings.updateInstallFailed',
  'settings.currentStep',
  'errors.otherDeviceVerifiedDesc',
  'errors.otherUserVerifiedDesc',
  'mediaBrowser.count',
  'mediaBrowser.acrossRooms',
  'location.stopSharingIn',
];

describe.each(Object.entries(tables))('%s table', (lang, table) => {
  test('holds exactly the expected keys, in order', () => {
    expect(expectedKeys).toHaveLength(787);
    expect([...table.keys()]).toEqual(expectedKeys);
  });

  test('every text is a non-empty string', () => {
    const bad = [...table].filter(([, text]) => typeof text !== 'string' || text.trim() === '');
    expect(bad).toEqual([]);
  });

  test('uses the fixed texts exactly', () => {
    const wrong = Object.entries(fixedTexts as Record<string, Partial<Record<string, string>>>)
      .filter(([key, texts]) => texts[lang] !== undefined && table.get(key) !== texts[lang])
      .map(([key, texts]) => ({ key, expected: texts[lang], actual: table.get(key) }));
    expect(wrong).toEqual([]);
  });
});

test('both languages use the same placeholders, and only the known texts have any', () => {
  const mismatched = expectedKeys.filter((key) => placeholders(tables.de.get(key)).join() !== placeholders(tables.en.get(key)).join());
  expect(mismatched).toEqual([]);
  expect(expectedKeys.filter((key) => placeholders(tables.en.get(key)).length > 0)).toEqual(WITH_PLACEHOLDERS);
});

test('the channel count text holds a singular and a plural form', () => {
  for (const table of Object.values(tables)) {
    const forms = String(table.get('space.channelsInSpace')).split(' | ');
    expect(forms).toHaveLength(2);
    expect(forms.map(placeholders)).toEqual([['count'], ['count']]);
  }
});
