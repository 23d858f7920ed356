// Saving the space settings' overview: name, description and icon, each only
// when it changed. All of them must be allowed before anything is sent; each
// write that lands shows in the space list at once.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import type { StateWrite } from '../logic/room-save';
import { refusedStateEvent, writeState } from '../state-writes';
import { getClient } from '@/session';
import { mxcToThumbnailUrl } from '@/media';
import { useRoomStore } from '@/sync';

const fallback = () => i18n.t('errors.failedToSaveChanges');
const failure = { log: 'Failed to update space:', text: messageOr(fallback) };

/** Fails with the server's message, else "Failed to save changes". */
export async function saveSpaceSettings(spaceId: string, writes: readonly StateWrite[]): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(fallback());
  const refused = refusedStateEvent(
    client,
    spaceId,
    writes.map((w) => w.type),
  );
  if (refused) {
    console.warn('Failed to update space: not allowed to send', refused);
    return failed(fallback());
  }
  const { updateRoom } = useRoomStore.getState();
  return attempt(failure, async () => {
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
