// The timeline draws its rows in chunks of about 50, so that a change at one
// end of a long list touches one chunk, not every row. Each row gets a
// sequence number the first time it is drawn; rows added later above get
// lower numbers, rows added below higher ones, so a row stays in its chunk
// while the list grows at either end.

export const CHUNK_SIZE = 50;

export interface Chunk<T> {
  key: string;
  rows: T[];
}

/**
 * Gives every id without a sequence number one that keeps the numbers
 * non-decreasing along `ids` (the order of the list).
 */
export function assignSequences(ids: readonly string[], seq: Map<string, number>): void {
  const first = ids.findIndex((id) => seq.has(id));
  if (first < 0) {
    ids.forEach((id, i) => seq.set(id, i));
    return;
  }
  const firstSeq = seq.get(ids[first])!;
  for (let i = 0; i < first; i++) seq.set(ids[i], firstSeq - (first - i));
  let previous = firstSeq;
  for (let i = first + 1; i < ids.length; i++) {
    const known = seq.get(ids[i]);
    if (known !== undefined && known >= previous) {
      previous = known;
      continue;
    }
    // A new row: one past the previous, unless that would pass a later known row.
    let next = previous + 1;
    for (let j = i + 1; j < ids.length; j++) {
      const later = seq.get(ids[j]);
      if (later !== undefined) {
        if (later < next) next = previous;
        break;
      }
    }
    seq.set(ids[i], next);
    previous = next;
  }
}

/** Splits the rows into runs of the same chunk number (sequence / CHUNK_SIZE, rounded down). */
export function chunkRows<T>(rows: readonly T[], idOf: (row: T) => string, seq: ReadonlyMap<string, number>): Chunk<T>[] {
  const out: Chunk<T>[] = [];
  let current: Chunk<T> | null = null;
  let currentNumber = NaN;
  const used = new Set<string>();
  for (const row of rows) {
    const number = Math.floor((seq.get(idOf(row)) ?? 0) / CHUNK_SIZE);
    if (!current || number !== currentNumber) {
      let key = `c${number}`;
      if (used.has(key)) key = `c${number}:${idOf(row)}`;
      used.add(key);
      current = { key, rows: [] };
      currentNumber = number;
      out.push(current);
    }
    current.rows.push(row);
  }
  return out;
}
