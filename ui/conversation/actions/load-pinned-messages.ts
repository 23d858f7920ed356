// Reading the room's pinned messages for the pins panel.
import { attempt, succeeded, type ActionResult } from '@/shell/actions/action-result';
import { loadPinnedRows } from '../pinned-messages';
import type { SearchResultRow } from '../types';
import { getClient } from '@/session';

// The panel shows a failure as no pins; the text is for the log's reader.
const failure = { log: 'Failed to load pinned messages:', text: () => 'Failed to load pinned messages' };

/**
 * The pinned messages as result rows; null while there is no client or it
 * does not know the room.
 */
export async function loadPinnedMessages(roomId: string): Promise<ActionResult<SearchResultRow[] | null>> {
  const client = getClient();
  if (!client) return succeeded(null);
  return attempt(failure, () => loadPinnedRows(client, roomId));
}
