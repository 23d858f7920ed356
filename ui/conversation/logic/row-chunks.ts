// The timeline draws its rows in chunks of at most 50, so that a change at
// one end of a long list touches one chunk, not every row, and the page lays
// out and paints only the chunks near the visible part of the pane.
//
// Chunks are carried over from one list to the next: a row never moves to
// another chunk, and a chunk whose rows are all the same objects as before
// is the same chunk object, so drawing it again costs nothing. Rows added at
// either end first fill the end chunk, then form new chunks. Updating costs
// the rows added plus one comparison per row, never a lookup per row, so a
// page of history costs about the same with 10,000 rows drawn as with 1,000.

export const CHUNK_SIZE = 50;

export interface Chunk<T> {
  key: string;
  rows: readonly T[];
}

/** Splits rows into chunks of at most CHUNK_SIZE; the first one takes the rest, so full chunks end at the bottom. */
function split<T>(rows: readonly T[], newKey: () => string): Chunk<T>[] {
  const out: Chunk<T>[] = [];
  let at = rows.length % CHUNK_SIZE || CHUNK_SIZE;
  if (rows.length > 0) out.push({ key: newKey(), rows: rows.slice(0, at) });
  for (; at < rows.length; at += CHUNK_SIZE) out.push({ key: newKey(), rows: rows.slice(at, at + CHUNK_SIZE) });
  return out;
}

/**
 * Groups again after a change in the middle of the list (a row taken out or
 * put between others): rows stay in the chunk they were in; a new row joins
 * the row before it (the first rows, the row after them). A chunk whose rows
 * end up apart gets a new key for the later part.
 */
function regroup<T>(prev: readonly Chunk<T>[], rows: readonly T[], idOf: (row: T) => string, newKey: () => string): Chunk<T>[] {
  const keyOf = new Map<string, string>();
  const byKey = new Map<string, Chunk<T>>();
  for (const c of prev) {
    byKey.set(c.key, c);
    for (const r of c.rows) keyOf.set(idOf(r), c.key);
  }
  const firstKnown = rows.find((r) => keyOf.has(idOf(r)));
  let key = firstKnown ? keyOf.get(idOf(firstKnown))! : newKey();
  const used = new Set<string>();
  const out: { key: string; rows: T[] }[] = [];
  for (const row of rows) {
    let k = keyOf.get(idOf(row)) ?? key;
    if (out.length === 0 || k !== out[out.length - 1].key) {
      if (used.has(k)) k = newKey();
      used.add(k);
      out.push({ key: k, rows: [] });
    }
    key = k;
    out[out.length - 1].rows.push(row);
  }
  return out.map((c) => {
    const old = byKey.get(c.key);
    return old && sameRows(old.rows, c.rows) ? old : c;
  });
}

function sameRows<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * The chunks of `rows`, carried over from `prev` (the chunks of the list
 * drawn before); `prev` itself when the rows are the same objects. `newKey`
 * names new chunks; names must not repeat.
 */
export function updateChunks<T>(prev: readonly Chunk<T>[], rows: readonly T[], idOf: (row: T) => string, newKey: () => string): readonly Chunk<T>[] {
  if (rows.length === 0) return [];
  if (prev.length === 0) return split(rows, newKey);
  // Where the old first row is now: the rows before it were added at the top.
  const firstId = idOf(prev[0].rows[0]);
  let top = 0;
  while (top < rows.length && idOf(rows[top]) !== firstId) top++;
  if (top === rows.length) return regroup(prev, rows, idOf, newKey);

  const out: Chunk<T>[] = [];
  let at = top;
  let unchanged = top === 0;
  for (const chunk of prev) {
    const n = chunk.rows.length;
    if (at + n > rows.length) return regroup(prev, rows, idOf, newKey);
    let same = true;
    for (let j = 0; j < n; j++) {
      const row = rows[at + j];
      const old = chunk.rows[j];
      if (row === old) continue;
      if (idOf(row) !== idOf(old)) return regroup(prev, rows, idOf, newKey);
      same = false;
    }
    out.push(same ? chunk : { key: chunk.key, rows: rows.slice(at, at + n) });
    unchanged &&= same;
    at += n;
  }
  // The same rows: the same chunks, so nothing that draws them needs to draw again.
  if (unchanged && at === rows.length) return prev;

  // Rows added at the bottom fill the last chunk, then start new ones.
  if (at < rows.length) {
    const last = out[out.length - 1];
    const room = Math.min(CHUNK_SIZE - last.rows.length, rows.length - at);
    if (room > 0) {
      out[out.length - 1] = { key: last.key, rows: [...last.rows, ...rows.slice(at, at + room)] };
      at += room;
    }
    for (; at < rows.length; at += CHUNK_SIZE) out.push({ key: newKey(), rows: rows.slice(at, at + CHUNK_SIZE) });
  }

  // Rows added at the top fill the first chunk from below, the rest go in new chunks above it.
  if (top > 0) {
    const first = out[0];
    const room = Math.min(CHUNK_SIZE - first.rows.length, top);
    if (room > 0) out[0] = { key: first.key, rows: [...rows.slice(top - room, top), ...first.rows] };
    return [...split(rows.slice(0, top - room), newKey), ...out];
  }
  return out;
}
