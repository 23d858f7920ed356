import { expect, test } from 'vitest';
import { assignSequences, chunkRows, CHUNK_SIZE } from './row-chunks';

const ids = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `$${from + i}`);
const chunked = (list: string[], seq: Map<string, number>) => chunkRows(list, (x) => x, seq);

test('rows keep their chunk while the list grows at both ends', () => {
  const seq = new Map<string, number>();
  const first = ids(100, 220);
  assignSequences(first, seq);
  const before = chunked(first, seq);
  expect(before.map((c) => c.rows.length)).toEqual([CHUNK_SIZE, CHUNK_SIZE, 20]);

  const grown = [...ids(70, 100), ...first, ...ids(220, 223)];
  assignSequences(grown, seq);
  const after = chunked(grown, seq);
  // The 30 older rows form a chunk of their own; the three newer ones join the last chunk.
  expect(after.map((c) => [c.key, c.rows.length])).toEqual([
    ['c-1', 30],
    ['c0', 50],
    ['c1', 50],
    ['c2', 23],
  ]);
  expect(after[1].rows).toEqual(before[0].rows);
  expect(after[2].rows).toEqual(before[1].rows);
});

test('a row that turns up between known rows joins the row before it; keys stay unique', () => {
  const seq = new Map<string, number>([
    ['$a', 49],
    ['$b', 50],
  ]);
  const list = ['$a', '$new', '$b'];
  assignSequences(list, seq);
  expect(chunked(list, seq).map((c) => c.rows)).toEqual([['$a', '$new'], ['$b']]);
  const odd = new Map<string, number>([
    ['$x', 60],
    ['$y', 10],
    ['$z', 61],
  ]);
  const keys = chunked(['$x', '$y', '$z'], odd).map((c) => c.key);
  expect(new Set(keys).size).toBe(keys.length);
});
