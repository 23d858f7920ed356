// The room model's link to the session: the listeners that the session
// attaches to each new client (and detaches at sign-out), and the sync state
// the main page waits for. The session cannot import the room model (it comes
// later in the build order), so the room model provides both (through
// session-links.ts). The session's own stand-in (sync-state.ts) fills them
// until then; the room model replaces it explicitly.

import type { MatrixClient } from 'matrix-js-sdk';
import { Slot } from '../shell/slots/registry';

// The sync wiring: attached to each new client, detached at sign-out.
export interface ClientListeners {
  attach(client: MatrixClient): void | Promise<void>;
  detach(): void | Promise<void>;
}

// "PREPARED" once a sync pass has finished; "ERROR" while the library
// reports its sync error state.
export type SyncStateHook = () => string | null;

/** What the room model provides to the session. */
export interface RoomModelLink {
  listeners: ClientListeners;
  useSyncState: SyncStateHook;
}

const roomModel = new Slot<RoomModelLink>('room model');

/** The room model's link, in place of the session's stand-in. */
export function provideRoomModel(link: RoomModelLink): void {
  roomModel.replaceStandIn(link);
}

/** The session's stand-in, used while no room model is provided. */
export function provideRoomModelStandIn(link: RoomModelLink): void {
  roomModel.provideStandIn(link);
}

export function clientListeners(): ClientListeners | null {
  return roomModel.get()?.listeners ?? null;
}

export function syncStateSource(): SyncStateHook | null {
  return roomModel.get()?.useSyncState ?? null;
}
