// Saving the own profile: the display name and the avatar, each only when it
// changed. The name is written first; each write that lands is reported
// through `landed`, so a save that fails half-way still shows what the server
// now holds.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { getClient, refreshOwnProfile, useAuthStore } from '@/session';
import { mxcToThumbnailUrl } from '@/media';

const fallback = () => i18n.t('errors.failedToSaveProfile');
const failure = { log: 'Failed to update profile:', text: messageOr(fallback) };

export interface ProfileWrites {
  name?: string;
  avatar?: string | null;
}

/**
 * Writes what changed and shows the saved `name` and `avatar` as the own
 * profile. Fails with the server's message, else "Failed to save profile".
 */
export async function saveProfile(
  writes: ProfileWrites,
  saved: { name: string; avatar: string | null },
  landed: (part: ProfileWrites) => void,
): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(fallback());
  return attempt(failure, async () => {
    if (writes.name !== undefined) {
      await client.setDisplayName(writes.name);
      landed({ name: writes.name });
    }
    if (writes.avatar !== undefined) {
      await client.setAvatarUrl(writes.avatar ?? '');
      landed({ avatar: writes.avatar });
    }
    useAuthStore.getState().setProfile(saved.name, saved.avatar ? mxcToThumbnailUrl(saved.avatar, client.getHomeserverUrl()) : null);
    // The followed profile hears of it even where no room brings the change back.
    refreshOwnProfile();
  });
}
