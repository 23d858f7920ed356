// What the user panel shows of the signed-in user, and the voice meter.

import type { Presence } from '@/sync/types';
import { personName } from '@/shell/primitives/logic/person-name';

/**
 * The user record's name, else the stored display name, else the id's local
 * part, else the id, else "User". A name that is the user id counts as none:
 * the client library names its record of the user by the id until it learns
 * better, which it may never do for an account without rooms. So does a name
 * that draws nothing, as for every person shown.
 */
export function panelName(recordName: string | null | undefined, storedName: string | null | undefined, userId: string | null | undefined): string {
  const named = (name: string | null | undefined): name is string => !!name && personName(userId ?? '', name) !== (userId ?? '');
  if (named(recordName)) return recordName;
  if (named(storedName)) return storedName;
  if (userId) {
    if (userId.startsWith('@')) {
      const colon = userId.indexOf(':');
      const local = userId.slice(1, colon === -1 ? undefined : colon);
      if (local) return local;
    }
    return userId;
  }
  return 'User';
}

export const PRESENCE_COLOR: Record<Presence, string> = { online: '#22c55e', unavailable: '#eab308', offline: '#6b7280' };
export const PRESENCE_LABEL: Record<Presence, string> = { online: 'Online', unavailable: 'Abwesend', offline: 'Offline' };

export const STATUS_MAX = 50;

/** The input level from the analyser's byte bins: the mean times 1.5, at most 100. */
export function inputLevel(bins: ArrayLike<number>): number {
  if (bins.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < bins.length; i++) sum += bins[i];
  return Math.min(100, (sum / bins.length) * 1.5);
}

export function levelColor(level: number): string {
  return level > 80 ? '#ef4444' : level > 50 ? '#eab308' : '#22c55e';
}

/** A device's name: its label, else "Gerät " and the start of its id. */
export function deviceName(label: string, deviceId: string): string {
  return label || `Gerät ${deviceId.slice(0, 8)}`;
}
