// The window's one cache of object URLs: ordered oldest first, hits moved to
// the end. It holds at most `maxEntries` entries and at most `maxBytes`
// bytes behind them; whatever is oldest leaves first, and leaving revokes.

export interface CacheLimits {
  maxEntries: number;
  maxBytes: number;
}

interface Entry {
  url: string;
  bytes: number;
  /** The bytes behind the URL, for reading them back without a request. */
  blob?: Blob;
}

export class MediaCache {
  private readonly entries = new Map<string, Entry>();
  private total = 0;

  constructor(
    private limits: CacheLimits,
    private readonly revoke: (url: string) => void,
  ) {}

  setLimits(limits: CacheLimits): void {
    this.limits = limits;
    this.evict(0, false);
  }

  get size(): number {
    return this.entries.size;
  }

  get bytes(): number {
    return this.total;
  }

  /** The entry's URL, moved behind all others. */
  use(key: string): string | null {
    const entry = this.entries.get(key);
    if (!entry) return null;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.url;
  }

  /** The entry's URL without moving it. */
  peek(key: string): string | null {
    return this.entries.get(key)?.url ?? null;
  }

  /** The bytes behind a cached URL. */
  blobOf(url: string): Blob | null {
    for (const entry of this.entries.values()) if (entry.url === url) return entry.blob ?? null;
    return null;
  }

  holdsUrl(url: string): boolean {
    for (const entry of this.entries.values()) if (entry.url === url) return true;
    return false;
  }

  /** Inserts at the end after making room; an entry larger than the whole budget is not kept (and is revoked). */
  insert(key: string, url: string, bytes: number, blob?: Blob): boolean {
    const old = this.entries.get(key);
    if (old) {
      this.entries.delete(key);
      this.total -= old.bytes;
      if (old.url !== url) this.revoke(old.url);
    }
    if (bytes > this.limits.maxBytes) {
      this.revoke(url);
      return false;
    }
    this.evict(bytes, true);
    this.entries.set(key, { url, bytes, blob });
    this.total += bytes;
    return true;
  }

  clear(): void {
    for (const entry of this.entries.values()) this.revoke(entry.url);
    this.entries.clear();
    this.total = 0;
  }

  // Removes the oldest entries until one more entry of `incoming` bytes fits.
  private evict(incoming: number, adding: boolean): void {
    const room = adding ? this.limits.maxEntries - 1 : this.limits.maxEntries;
    for (const [key, entry] of this.entries) {
      const full = this.entries.size > room;
      if (!full && this.total + incoming <= this.limits.maxBytes) break;
      this.entries.delete(key);
      this.total -= entry.bytes;
      this.revoke(entry.url);
    }
  }
}
