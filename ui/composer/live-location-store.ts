// LiveLocationStore: the user's own live-location share and the device
// position watch behind it. A share belongs to the room it was started in,
// and at most one runs: starting one ends any other first.

import { create } from 'zustand';
import { formatGeoUri } from './logic/geo';
import { getClient } from '@/session';
import { outboxSendMessage } from './outbox';

export interface LiveShare {
  eventId: string;
  watchId?: number;
}

export interface LiveLocationState {
  myLiveLocations: ReadonlyMap<string, LiveShare>;
  startSharing(roomId: string, geoUri: string, description?: string, watchId?: number): Promise<string>;
  stopSharing(roomId: string): Promise<void>;
  resetState(): void;
}

/** The room of the running share, or null. */
export function sharingRoomOf(shares: ReadonlyMap<string, LiveShare>): string | null {
  for (const roomId of shares.keys()) return roomId;
  return null;
}

export interface LocationError {
  code: number;
  message: string;
}

export function hasGeolocation(): boolean {
  return typeof navigator !== 'undefined' && Boolean(navigator.geolocation);
}

/** Watches the device position; every position arrives as a geo URI. */
export function watchLocation(onPosition: (geoUri: string) => void, onError: (err: LocationError) => void): { watchId: number; stop(): void } {
  if (!hasGeolocation()) {
    onError({ code: 2, message: 'Geolocation not supported' });
    return { watchId: -1, stop: () => {} };
  }
  const watchId = navigator.geolocation.watchPosition(
    (p) => onPosition(formatGeoUri(p.coords.latitude, p.coords.longitude, p.coords.accuracy)),
    (e) => onError({ code: e.code, message: e.message }),
    { enableHighAccuracy: true, timeout: 10_000, maximumAge: 5_000 },
  );
  return { watchId, stop: () => navigator.geolocation.clearWatch(watchId) };
}

function clearWatch(watchId: number | undefined): void {
  if (watchId !== undefined && watchId >= 0 && hasGeolocation()) navigator.geolocation.clearWatch(watchId);
}

export const useLiveLocationStore = create<LiveLocationState>()((set, get) => ({
  myLiveLocations: new Map(),

  startSharing: async (roomId, geoUri, description, watchId) => {
    const client = getClient();
    if (!client) throw new Error('Not logged in');
    for (const other of [...get().myLiveLocations.keys()]) await get().stopSharing(other);
    const res = await outboxSendMessage(client, roomId, { msgtype: 'm.location', body: description || 'Live Location', geo_uri: geoUri });
    const share: LiveShare = watchId === undefined ? { eventId: res.event_id } : { eventId: res.event_id, watchId };
    set({ myLiveLocations: new Map(get().myLiveLocations).set(roomId, share) });
    return res.event_id;
  },

  stopSharing: async (roomId) => {
    const client = getClient();
    const share = get().myLiveLocations.get(roomId);
    if (!share) return;
    // The position watch ends whatever happens to the redaction: a share the
    // user stopped must never post another position.
    clearWatch(share.watchId);
    if (client?.getRoom(roomId)) {
      try {
        await client.redactEvent(roomId, share.eventId);
      } catch (err) {
        console.warn('[LiveLocation] Failed to redact event:', err);
      }
    }
    const next = new Map(get().myLiveLocations);
    next.delete(roomId);
    set({ myLiveLocations: next });
  },

  resetState: () => {
    for (const share of get().myLiveLocations.values()) clearWatch(share.watchId);
    set({ myLiveLocations: new Map() });
  },
}));
