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
 * Numbers the rows that were added at either end of the list since the last
 * call: above the first known row downwards, below the last one upwards.
 * Rows new in the middle get their number from `chunkRows`.
 */
export function assignSequences(ids: readonly string[], seq: Map<string, number>): void {
  let first = 0;
  while (first < ids.length && !seq.has(ids[first])) first++;
  if (first === ids.length) {
    ids.forEach((id, i) => seq.set(id, i));
    return;
  }
  const firstSeq = seq.get(ids[first])!;
  for (let i = 0; i < first; i++) seq.set(ids[i], firstSeq - (first - i));
  let last = ids.length - 1;
  while (last > first && !seq.has(ids[last])) last--;
  const lastSeq = seq.get(ids[last])!;
  for (let i = last + 1; i < ids.length; i++) seq.set(ids[i], lastSeq + (i - last));
}

/** Splits the rows into runs of the same chunk number (sequence / CHUNK_SIZE, rounded down). */
export function chunkRows<T>(rows: readonly T[], idOf: (row: T) => string, seq: Map<string, number>): Chunk<T>[] {
  const out: Chunk<T>[] = [];
  let current: Chunk<T> | null = null;
  let currentNumber = NaN;
  let previous = 0;
  const used = new Set<string>();
  for (const row of rows) {
    const id = idOf(row);
    let n = seq.get(id);
    // A row new in the middle of the list joins the row before it.
    if (n === undefined) seq.set(id, (n = previous));
    previous = n;
    const number = Math.floor(n / CHUNK_SIZE);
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
