import { describe, expect, test } from 'vitest';
import { avatarColor, initialsOf } from './avatar-color';

describe('avatarColor', () => {
  test.each([
    ['A', '#57f287'],
    ['Bob', '#f47b67'],
    ['', '#5865f2'],
    // h leaves the 32-bit range here; only the product is wrapped (wrapping
    // h as well would give #45ddc0).
    ['Alexander', '#fee75c'],
  ])('%j → %s', (name, color) => {
    expect(avatarColor(name)).toBe(color);
  });
});

describe('initials', () => {
  test.each([
    ['ada lovelace', 'AL'],
    ['  x', 'X'],
    ['one two three', 'OT'],
    ['😀 smile', '😀S'],
    ['😀😃', '😀'],
    ['🧑🏾‍🚀 Bo', '🧑🏾‍🚀B'],
    ['🇩🇪 flag', '🇩🇪F'],
    ['e\u0301mile zola', 'E\u0301Z'],
    ['', ''],
  ])('%j → %j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  test('a character too long to be an initial gives its first code point', () => {
    expect(initialsOf('\u{1F3FD}'.repeat(15_000) + ' x')).toBe('\u{1F3FD}X');
  });

  test('an emoji initial is a whole code point, never half a surrogate pair', () => {
    const initials = initialsOf('🎉 party');
    expect(initials.codePointAt(0)).toBe(0x1f389);
    expect(initials).toBe('🎉P');
  });
});
