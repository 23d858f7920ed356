// Removing an emoji from the room's (or space's) own pack.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { withoutEmoji } from '../logic/emoji-pack-edit';
import { refusedStateEvent } from '../state-writes';
import { getClient } from '@/session';
import { getStateEvent, ROOM_EMOTES_EVENT_TYPE, sendStateEvent, useEmojiPackStore } from '@/sync';

const fallback = () => i18n.t('errors.failedToDeleteEmoji');
const failure = { log: 'Failed to delete emoji:', text: messageOr(fallback) };

/** Writes the pack without the shortcode (nothing when it is not there), then reloads the room's packs. */
export async function deleteRoomEmoji(roomId: string, code: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(fallback());
  if (refusedStateEvent(client, roomId, [ROOM_EMOTES_EVENT_TYPE])) {
    console.warn('Failed to delete emoji: not allowed to change the emoji pack');
    return failed(fallback());
  }
  const result = await attempt(failure, async () => {
    const next = withoutEmoji(getStateEvent(client, roomId, ROOM_EMOTES_EVENT_TYPE)?.getContent(), code);
    if (next) await sendStateEvent(client, roomId, ROOM_EMOTES_EVENT_TYPE, next);
  });
  if (result.ok) useEmojiPackStore.getState().loadRoomEmojis(roomId);
  return result;
}
