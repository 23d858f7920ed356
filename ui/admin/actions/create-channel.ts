// A new channel, stand-alone or in a space (linked there, and placed into a
// section when one is chosen). The steps done are kept in `progress`, so a
// press that failed half-way keeps the new room and the next press only
// finishes the missing steps.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import {
  CATEGORIES_EVENT,
  categoriesWithRoom,
  createChannelBody,
  remainingSteps,
  serverNameOf,
  spaceWrites,
  SPACE_CHILD_EVENT,
  type ChannelForm,
  type ChannelProgress,
} from '../logic/create-room';
import { refusedStateEvent } from '../state-writes';
import { getClient, useAuthStore } from '@/session';
import { categoriesEventId, sendStateEvent, useCategoryStore, useRoomStore } from '@/sync';

const fallback = () => i18n.t('errors.failedToCreateRoom');
const failure = { log: 'Failed to create room:', text: messageOr(fallback) };

/**
 * Runs the steps still missing for the form (with `section` the chosen section
 * id, empty for none) and opens the new room. Everything a press writes into
 * the space must be allowed before anything is sent. Fails with the server's
 * message, else "Failed to create room".
 */
export async function createChannel(form: ChannelForm, section: string, progress: { current: ChannelProgress }): Promise<ActionResult<string>> {
  const client = getClient();
  if (!client) return failed(fallback());
  const { spaceId } = form;
  const userId = useAuthStore.getState().userId ?? client.getUserId() ?? '';
  const via = serverNameOf(userId);
  const categories = spaceId ? useCategoryStore.getState().getCategories(spaceId) : [];
  const placed = spaceId ? categoriesWithRoom(categories, section, progress.current.roomId ?? '') : null;
  const steps = remainingSteps(progress.current, spaceId !== null, placed !== null);
  if (spaceId) {
    const refused = via ? refusedStateEvent(client, spaceId, spaceWrites(steps)) : SPACE_CHILD_EVENT;
    if (refused) {
      console.warn(`Failed to create room: ${refused} may not be written in ${spaceId}`);
      return failed(fallback());
    }
  }
  const result = await attempt(failure, async () => {
    if (steps.includes('create')) {
      const { room_id: roomId } = await client.createRoom(createChannelBody(form) as Parameters<typeof client.createRoom>[0]);
      progress.current = { ...progress.current, roomId };
    }
    const roomId = progress.current.roomId!;
    if (spaceId && steps.includes('link')) {
      await sendStateEvent(client, spaceId, SPACE_CHILD_EVENT, { via: [via] }, roomId);
      progress.current = { ...progress.current, linked: true };
    }
    if (spaceId && steps.includes('section')) {
      // Written here rather than through the store's save, which logs a failure and rolls
      // back without telling: a failed placement must stay a missing step for the next press.
      const store = useCategoryStore.getState();
      const next = categoriesWithRoom(store.getCategories(spaceId), section, roomId);
      if (next) {
        const over = categoriesEventId(spaceId);
        await sendStateEvent(client, spaceId, CATEGORIES_EVENT, { categories: next, sectionOrder: store.getSectionOrder(spaceId) });
        // Shown at once, and kept until the event itself arrives.
        store.showSentCategories(spaceId, next, over);
      }
      progress.current = { ...progress.current, placed: true };
    }
    return roomId;
  });
  if (result.ok) useRoomStore.getState().selectRoom(result.value);
  return result;
}
