// Saving the space settings' overview: name, description and icon, each only
// when it changed. All of them must be allowed before anything is sent; each
// write shows in the space list once its event arrives (the list has one
// writer, the sync wiring, which rebuilds the space from it).
import type { ActionResult } from '@/shell/actions/action-result';
import type { StateWrite } from '../logic/room-save';
import { writeState } from '../state-writes';
import { saveOverview } from './save-room-settings';

/** Fails with the server's message, else "Failed to save changes". */
export function saveSpaceSettings(spaceId: string, writes: readonly StateWrite[]): Promise<ActionResult<void>> {
  return saveOverview('space', spaceId, writes, async (client) => {
    for (const w of writes) await writeState(client, spaceId, [w]);
  });
}
