import { expect, test } from 'vitest';
import original from 'unhomoglyph';
import table from 'unhomoglyph/data.json';
import { HEART_CHAIN_ROOM_NAME, SKIN_TONE_ROOM_NAME, SKIN_TONE_NAME, markedWords } from '../../testing/fixtures/hostile-names';
import unhomoglyph from './unhomoglyph';

const keys = Object.keys(table);

test('every character of the table folds as the package folds it, alone and between others', () => {
  for (const key of keys) {
    expect(unhomoglyph(key)).toBe(original(key));
    expect(unhomoglyph(`a${key}b${key}`)).toBe(original(`a${key}b${key}`));
  }
});

test('text of every kind folds as the package folds it', () => {
  // A fixed sequence of characters from the table, letters, emoji, marks and lone surrogates.
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
  const pool = [...keys.filter((_, i) => i % 7 === 0), 'a', 'Z', ' ', '\u{1F600}', '\u0301', '\uD800', '\uDC00', '\uD835', '\u200D'];
  const texts = [SKIN_TONE_ROOM_NAME, HEART_CHAIN_ROOM_NAME, SKIN_TONE_NAME, markedWords(2_000, 50), 'plain words', ''];
  for (let n = 0; n < 200; n++) texts.push(Array.from({ length: 1 + (next() % 60) }, () => pool[next() % pool.length]).join(''));
  for (const text of texts) expect(unhomoglyph(text)).toBe(original(text));
});
