// The space children already tried for automatic joining in this page life:
// an insertion-ordered set that drops its oldest half when it grows too big.

export const TRIED_PAIRS_LIMIT = 5000;

export class TriedPairs {
  private readonly pairs = new Set<string>();
  private readonly limit: number;

  constructor(limit = TRIED_PAIRS_LIMIT) {
    this.limit = limit;
  }

  static key(spaceId: string, childId: string): string {
    return `${spaceId}|${childId}`;
  }

  has(spaceId: string, childId: string): boolean {
    return this.pairs.has(TriedPairs.key(spaceId, childId));
  }

  /** Records a pair; past the limit the oldest floor(size / 2) pairs are forgotten. */
  add(spaceId: string, childId: string): void {
    this.pairs.add(TriedPairs.key(spaceId, childId));
    if (this.pairs.size <= this.limit) return;
    let drop = Math.floor(this.pairs.size / 2);
    for (const pair of this.pairs) {
      if (drop-- <= 0) break;
      this.pairs.delete(pair);
    }
  }

  get size(): number {
    return this.pairs.size;
  }
}
