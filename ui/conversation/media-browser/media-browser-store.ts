// MediaBrowserStore: the media browser's open state and filters, and the
// list it builds from the messages the conversation has loaded, across all
// rooms. Not persisted; reset at sign-out.

import { create } from 'zustand';
import { useRoomStore } from '@/sync';
import { useMessageStore, type MessageLists } from '../message-store';
import { getClient } from '@/session';
import { mxcToThumbnailUrl } from '@/media';
import { buildMediaItems, filterMedia, mediaCacheKey, type MediaFilterType, type MediaItem } from './logic/media-items';

export interface MediaBrowserState {
  isOpen: boolean;
  filterType: MediaFilterType;
  filterRoomId: string | null;
  searchQuery: string;
  _mediaCache: MediaItem[] | null;
  _mediaCacheKey: string;
  openMediaBrowser(): void;
  closeMediaBrowser(): void;
  setFilterType(filterType: MediaFilterType): void;
  setFilterRoomId(roomId: string | null): void;
  setSearchQuery(query: string): void;
  getAllMedia(): MediaItem[];
  getFilteredMedia(): MediaItem[];
  resetState(): void;
}

const initial = () => ({
  isOpen: false,
  filterType: 'all' as MediaFilterType,
  filterRoomId: null as string | null,
  searchQuery: '',
  _mediaCache: null as MediaItem[] | null,
  _mediaCacheKey: '',
});

// The message lists the cached list was built from: a message decrypted or
// edited in place keeps the count but replaces the lists, and is seen.
let cacheSource: MessageLists | null = null;

export const useMediaBrowserStore = create<MediaBrowserState>()((set, get) => ({
  ...initial(),
  openMediaBrowser: () => set({ isOpen: true }),
  closeMediaBrowser: () => set({ isOpen: false }),
  setFilterType: (filterType) => set({ filterType, _mediaCache: null }),
  setFilterRoomId: (filterRoomId) => set({ filterRoomId, _mediaCache: null }),
  setSearchQuery: (searchQuery) => set({ searchQuery, _mediaCache: null }),
  getAllMedia() {
    const client = getClient();
    if (!client) return [];
    const lists = useMessageStore.getState().messagesByRoom;
    const state = get();
    const key = mediaCacheKey(lists, state);
    if (state._mediaCache && state._mediaCacheKey === key && cacheSource === lists) return state._mediaCache;
    const rooms = useRoomStore.getState().rooms;
    const homeserver = client.getHomeserverUrl();
    const items = buildMediaItems(lists, {
      roomName: (roomId) => rooms.get(roomId)?.name || roomId,
      thumbnailUrl: (mxc) => mxcToThumbnailUrl(mxc, homeserver),
    });
    cacheSource = lists;
    set({ _mediaCache: items, _mediaCacheKey: key });
    return items;
  },
  getFilteredMedia() {
    return filterMedia(get().getAllMedia(), get());
  },
  resetState() {
    cacheSource = null;
    set(initial());
  },
}));
