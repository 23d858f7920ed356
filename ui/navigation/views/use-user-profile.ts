// A user's name and avatar as the client knows them, for the user panel and
// the profile card.
import { useEffect } from 'react';
import { usePresenceStore } from '@/sync';
import { panelName } from '../logic/user-panel';
import { getClient, useFollowedProfile } from '@/session';
import { mxcToThumbnailUrl } from '@/media';

/** The user's display name and avatar (content URI and thumbnail) the client holds, where it has them. */
export function knownProfile(userId: string) {
  const client = getClient();
  const record = client?.getUser(userId) ?? null;
  const mxc = record?.avatarUrl;
  return {
    displayName: record?.displayName || null,
    mxc,
    thumbnail: mxc ? mxcToThumbnailUrl(mxc, client?.getHomeserverUrl() ?? '') : null,
  };
}

/**
 * The signed-in user as the user panel shows them: the profile as the
 * session follows it (so a rename from another device shows at once), else
 * the name and avatar the client knows, else the ones stored at sign-in. On
 * first showing it also loads the presence and status message the server
 * still holds.
 */
export function useOwnProfile(userId: string | null, storedName: string | null, storedAvatar: string | null) {
  const client = getClient();
  useEffect(() => {
    if (client && userId && !usePresenceStore.getState().presenceByUser.has(userId)) void usePresenceStore.getState().loadOwnPresence(userId);
  }, [client, userId]);
  const followed = useFollowedProfile(userId);
  if (followed) {
    return {
      name: panelName(followed.displayName, null, userId),
      mxc: followed.avatarMxc,
      avatarUrl: mxcToThumbnailUrl(followed.avatarMxc, client?.getHomeserverUrl() ?? ''),
    };
  }
  const record = userId ? client?.getUser(userId) : null;
  const mxc = record?.avatarUrl ?? null;
  return {
    name: panelName(record?.displayName, storedName, userId),
    mxc,
    avatarUrl: record ? mxcToThumbnailUrl(mxc, client?.getHomeserverUrl() ?? '') : storedAvatar,
  };
}
