import { expect, test } from 'vitest';
import { CHUNK_SIZE, updateChunks, type Chunk } from './row-chunks';

interface Row {
  id: string;
  v: number;
}
const rowsOf = (from: number, to: number, v = 0): Row[] => Array.from({ length: to - from }, (_, i) => ({ id: `$${from + i}`, v }));
const keys = () => {
  let n = 0;
  return () => `k${n++}`;
};
const update = (prev: readonly Chunk<Row>[], rows: Row[], newKey: () => string) => updateChunks(prev, rows, (r) => r.id, newKey);
const shape = (chunks: readonly Chunk<Row>[]) => chunks.map((c) => [c.key, c.rows.length, c.rows[0].id]);

test('rows keep their chunk and untouched chunks their object while the list grows at both ends', () => {
  const newKey = keys();
  const first = rowsOf(100, 220);
  const before = update([], first, newKey);
  // Full chunks end at the bottom; the first takes the rest.
  expect(shape(before)).toEqual([
    ['k0', 20, '$100'],
    ['k1', 50, '$120'],
    ['k2', 50, '$170'],
  ]);

  const after = update(before, [...rowsOf(60, 100), ...first, ...rowsOf(220, 223)], newKey);
  // 30 of the 40 older rows fill the first chunk, the other 10 start a new one;
  // the three newer ones start a chunk below the full last one.
  expect(shape(after)).toEqual([
    ['k4', 10, '$60'],
    ['k0', 50, '$70'],
    ['k1', 50, '$120'],
    ['k2', 50, '$170'],
    ['k3', 3, '$220'],
  ]);
  expect(after[2]).toBe(before[1]);
  expect(after[3]).toBe(before[2]);
  expect(after[1].rows.slice(30)).toEqual(before[0].rows);
});

test('a changed row gives its chunk a new object under the same key; the others stay', () => {
  const newKey = keys();
  const list = rowsOf(0, 3 * CHUNK_SIZE);
  const before = update([], list, newKey);
  const changed = list.map((r) => (r.id === '$75' ? { ...r, v: 1 } : r));
  const after = update(before, changed, newKey);
  expect(after.map((c) => c.key)).toEqual(before.map((c) => c.key));
  expect(after[0]).toBe(before[0]);
  expect(after[1]).not.toBe(before[1]);
  expect(after[1].rows[25].v).toBe(1);
  expect(after[2]).toBe(before[2]);
  // The same rows again, in a new list: the very same chunks.
  expect(update(after, [...changed], newKey)).toBe(after);
});

test.each([
  ['a row between known rows joins the row before it', ['$0', '$1', '$x', '$2', '$3'], [['$0', '$1', '$x', '$2', '$3']]],
  ['new rows at the very top join the first known row', ['$x', '$y', '$1', '$2'], [['$x', '$y', '$1', '$2']]],
  ['a row taken out leaves the others in place', ['$0', '$2', '$3'], [['$0', '$2', '$3']]],
])('%s', (_name, ids, expected) => {
  const newKey = keys();
  const before = update([], rowsOf(0, 4), newKey);
  const after = update(
    before,
    ids.map((id) => ({ id, v: 0 })),
    newKey,
  );
  expect(after.map((c) => c.rows.map((r) => r.id))).toEqual(expected);
  expect(after[0].key).toBe(before[0].key);
});

test('rows that changed order never share a key between two chunks', () => {
  const newKey = keys();
  const before = update([], rowsOf(0, 2 * CHUNK_SIZE), newKey);
  const swapped = [...before[1].rows.slice(0, 1), ...before[0].rows, ...before[1].rows.slice(1)];
  const after = update(before, swapped, newKey);
  expect(after.flatMap((c) => c.rows)).toEqual(swapped);
  const names = after.map((c) => c.key);
  expect(new Set(names).size).toBe(names.length);
});

test('an empty list has no chunks, and a list after it starts over', () => {
  const newKey = keys();
  expect(update(update([], rowsOf(0, 5), newKey), [], newKey)).toEqual([]);
});
