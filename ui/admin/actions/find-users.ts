// Searching the homeserver's user directory for the new direct message dialog.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { SEARCH_LIMIT, toUserResults, type UserResult } from '../logic/user-search';
import { getClient } from '@/session';
import { mxcToThumbnailUrl } from '@/media';
import { searchUserDirectory } from '@/sync';

const failure = { log: 'User search failed:', text: messageOr(() => i18n.t('modals.noUsersFound')) };

/** The directory's matches for the term, at most a page of them. */
export async function findUsers(term: string): Promise<ActionResult<UserResult[]>> {
  const client = getClient();
  if (!client) return failed(failure.text(null));
  return attempt(failure, async () => {
    const answer: unknown = await searchUserDirectory(client, term, SEARCH_LIMIT);
    const hs = client.getHomeserverUrl();
    return toUserResults(answer, (mxc) => mxcToThumbnailUrl(mxc, hs));
  });
}
