// Saving the space settings' overview: name, description and icon, each only
// when it changed. All of them must be allowed before anything is sent; each
// write that lands shows in the space list at once.
import type { ActionResult } from '@/shell/actions/action-result';
import type { StateWrite } from '../logic/room-save';
import { writeState } from '../state-writes';
import { mxcToThumbnailUrl } from '@/media';
import { useRoomStore } from '@/sync';
import { saveOverview } from './save-room-settings';

/** Fails with the server's message, else "Failed to save changes". */
export function saveSpaceSettings(spaceId: string, writes: readonly StateWrite[]): Promise<ActionResult<void>> {
  return saveOverview('space', spaceId, writes, async (client) => {
    const { updateRoom } = useRoomStore.getState();
    for (const w of writes) {
      await writeState(client, spaceId, [w]);
      if (w.type === 'm.room.name') updateRoom(spaceId, { name: w.content.name as string });
      else if (w.type === 'm.room.topic') updateRoom(spaceId, { topic: w.content.topic as string });
      else if (w.type === 'm.room.avatar') {
        const url = w.content.url as string;
        updateRoom(spaceId, { avatarUrl: mxcToThumbnailUrl(url, client.getHomeserverUrl()), mxcAvatarUrl: url });
      }
    }
  });
}
