// The media browser's list: one entry per loaded message with media, built
// from the conversation's message lists, newest first, and its filters.
// Messages are other users' data: a field of the wrong kind counts as absent.

import type { ChatMessage } from '../../types';

export type MediaType = 'image' | 'video' | 'audio' | 'file';
export type MediaFilterType = 'all' | MediaType;

export interface MediaItem {
  eventId: string;
  roomId: string;
  roomName: string;
  senderId: string;
  senderName: string;
  senderAvatar: string | null;
  senderMxcAvatar: string | null;
  url: string;
  httpUrl: string | null;
  name: string;
  mimetype: string | null;
  size: number | null;
  width: number | null;
  height: number | null;
  mediaType: MediaType;
  timestamp: number;
  fileInfo: Record<string, unknown> | null;
}

export interface MediaFilters {
  filterType: MediaFilterType;
  filterRoomId: string | null;
  searchQuery: string;
}

export function mediaTypeForMsgtype(msgtype: string): MediaType {
  if (msgtype === 'm.image') return 'image';
  if (msgtype === 'm.video') return 'video';
  if (msgtype === 'm.audio') return 'audio';
  return 'file';
}

/** The key under which a built list is reused: the number of messages and the filters. */
export function mediaCacheKey(lists: ReadonlyMap<string, readonly unknown[]>, filters: MediaFilters): string {
  let total = 0;
  for (const list of lists.values()) total += list.length;
  return `${total}-${filters.filterType}-${filters.filterRoomId ?? ''}-${filters.searchQuery}`;
}

const isMxc = (url: unknown): url is string => typeof url === 'string' && url.startsWith('mxc://');
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const count = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

export interface MediaSources {
  roomName(roomId: string): string;
  /** The 96 by 96 thumbnail address of a content URI, or null. */
  thumbnailUrl(mxc: string): string | null;
}

// An entry of the list. It keeps its message and reads the other fields
// from it when asked: a list of tens of thousands is rebuilt at each filter
// change, and the dialog reads most fields of only the few entries it draws.
// The thumbnail address, the dearest of them, is worked out once.
class Entry implements MediaItem {
  readonly roomId: string;
  readonly roomName: string;
  readonly url: string;
  readonly mediaType: MediaType;
  readonly timestamp: number;
  readonly #m: ChatMessage;
  readonly #thumb: (mxc: string) => string | null;
  #http: string | null | undefined = undefined;

  constructor(m: ChatMessage, roomId: string, url: string, roomName: string, thumb: (mxc: string) => string | null) {
    this.#m = m;
    this.roomId = roomId;
    this.roomName = roomName;
    this.url = url;
    this.mediaType = mediaTypeForMsgtype(m.type);
    this.timestamp = typeof m.timestamp === 'number' && Number.isFinite(m.timestamp) ? m.timestamp : 0;
    this.#thumb = thumb;
  }

  get eventId(): string {
    return this.#m.eventId;
  }
  get senderId(): string {
    return this.#m.senderId;
  }
  get senderName(): string {
    return this.#m.senderName;
  }
  get senderAvatar(): string | null {
    return this.#m.senderAvatar;
  }
  get senderMxcAvatar(): string | null {
    return this.#m.senderMxcAvatar;
  }
  get name(): string {
    return typeof this.#m.body === 'string' && this.#m.body ? this.#m.body : 'Unnamed file';
  }
  get #info(): Record<string, unknown> | null {
    return this.#m.info && typeof this.#m.info === 'object' ? this.#m.info : null;
  }
  get mimetype(): string | null {
    return text(this.#info?.mimetype);
  }
  get size(): number | null {
    return count(this.#info?.size);
  }
  get width(): number | null {
    return count(this.#info?.w);
  }
  get height(): number | null {
    return count(this.#info?.h);
  }
  get fileInfo(): Record<string, unknown> | null {
    return this.#m.file && typeof this.#m.file === 'object' ? this.#m.file : null;
  }
  get httpUrl(): string | null {
    if (this.#http === undefined) this.#http = this.#thumb(this.url);
    return this.#http;
  }
}

/** Every message with media, newest first; equal times keep the order of rooms and lists. */
export function buildMediaItems(lists: ReadonlyMap<string, readonly ChatMessage[]>, sources: MediaSources): MediaItem[] {
  const items: MediaItem[] = [];
  for (const [roomId, list] of lists) {
    let roomName: string | null = null;
    for (const m of list) {
      // Only content URIs can be fetched; anything else in `url` is skipped.
      if (!isMxc(m.url) || typeof m.type !== 'string' || !m.type.startsWith('m.')) continue;
      roomName ??= sources.roomName(roomId);
      items.push(new Entry(m, roomId, m.url, roomName, sources.thumbnailUrl));
    }
  }
  // Array.prototype.sort is stable.
  return items.sort((a, b) => b.timestamp - a.timestamp);
}

export function filterMedia(items: readonly MediaItem[], { filterType, filterRoomId, searchQuery }: MediaFilters): MediaItem[] {
  const query = searchQuery.trim() ? searchQuery.toLowerCase() : null;
  return items.filter(
    (item) =>
      (filterType === 'all' || item.mediaType === filterType) &&
      (filterRoomId === null || item.roomId === filterRoomId) &&
      (query === null ||
        item.name.toLowerCase().includes(query) ||
        item.senderName.toLowerCase().includes(query) ||
        item.roomName.toLowerCase().includes(query)),
  );
}

/** The number of distinct rooms among the items. */
export function roomCount(items: readonly MediaItem[]): number {
  return new Set(items.map((i) => i.roomId)).size;
}

/** "" for no size; bytes, KB or MB with one decimal, halfway rounded up. */
export function sizeText(size: number | null): string {
  if (size === null) return '';
  if (size < 1024) return `${size} B`;
  const oneDecimal = (x: number) => (Math.round(x * 10) / 10).toFixed(1);
  if (size < 1024 * 1024) return `${oneDecimal(size / 1024)} KB`;
  return `${oneDecimal(size / (1024 * 1024))} MB`;
}
