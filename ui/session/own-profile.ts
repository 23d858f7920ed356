// The signed-in user's own profile (display name and picture) as the
// homeserver holds it, followed while the session's client runs. A rename
// made on another device reaches this client only as the user's own member
// events in the rooms it is in (none for an account without rooms) or, on
// some servers, as presence; so each of those, and a slow timer for
// everything else, has the profile fetched again. Kept for the one user id
// it was fetched for; forgotten when the client goes and at sign-out.

import { create } from 'zustand';
import { RoomStateEvent, UserEvent, type MatrixClient, type MatrixEvent, type RoomMember, type RoomState, type User } from 'matrix-js-sdk';
import { getClient, subscribeClient } from './matrix-client';

export interface FollowedProfile {
  userId: string;
  /** Null: the user has no display name. */
  displayName: string | null;
  /** The picture's content URI; null: none. */
  avatarMxc: string | null;
}

interface OwnProfileState {
  profile: FollowedProfile | null;
}

export const useOwnProfileStore = create<OwnProfileState>(() => ({ profile: null }));

/** How often the profile is fetched again when nothing said it changed. */
export const OWN_PROFILE_REFRESH_MS = 30_000;

interface Following {
  client: MatrixClient;
  refresh(): void;
  stop(): void;
}

let following: Following | null = null;
let installed = false;

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

/** Follows the profile of the client's user until `stop`. */
export function followOwnProfile(client: MatrixClient): Following {
  const userId = client.getUserId();
  let stopped = false;
  let running = false;
  let again = false;

  // One fetch at a time; signs that come in meanwhile are answered by one more.
  const refresh = (): void => {
    if (stopped || !userId) return;
    if (running) {
      again = true;
      return;
    }
    running = true;
    void client
      .getProfileInfo(userId)
      .then((answer) => {
        if (stopped) return;
        const next = { userId, displayName: text(answer.displayname), avatarMxc: text(answer.avatar_url) };
        const now = useOwnProfileStore.getState().profile;
        if (now?.userId !== userId || now.displayName !== next.displayName || now.avatarMxc !== next.avatarMxc) {
          useOwnProfileStore.setState({ profile: next });
        }
      })
      // What was known stays; the next sign or tick asks again.
      .catch(() => {})
      .finally(() => {
        running = false;
        if (again) {
          again = false;
          refresh();
        }
      });
  };

  const onUser = (_event: MatrixEvent | undefined, user: User): void => {
    if (user.userId === userId) refresh();
  };
  const onMember = (_event: MatrixEvent, _state: RoomState, member: RoomMember): void => {
    if (member.userId === userId) refresh();
  };
  client.on(UserEvent.DisplayName, onUser);
  client.on(UserEvent.AvatarUrl, onUser);
  client.on(RoomStateEvent.Members, onMember);
  const timer = setInterval(refresh, OWN_PROFILE_REFRESH_MS);
  refresh();

  return {
    client,
    refresh,
    stop() {
      stopped = true;
      clearInterval(timer);
      client.off(UserEvent.DisplayName, onUser);
      client.off(UserEvent.AvatarUrl, onUser);
      client.off(RoomStateEvent.Members, onMember);
    },
  };
}

/** Stops following and forgets the profile (every end of a session comes here, or drops the client). */
export function forgetOwnProfile(): void {
  following?.stop();
  following = null;
  useOwnProfileStore.setState({ profile: null });
}

/** Follows the profile of whichever client is the session's, from now on. */
export function followSessionProfile(): void {
  if (installed) return;
  installed = true;
  const onClient = () => {
    const client = getClient();
    if (following?.client === client) return;
    forgetOwnProfile();
    if (client) following = followOwnProfile(client);
  };
  subscribeClient(onClient);
  onClient();
}

/** Fetches the profile again now: after the user changed it here. */
export function refreshOwnProfile(): void {
  following?.refresh();
}

/** The followed profile of that user; null until it has been fetched, or for another user. */
export function useFollowedProfile(userId: string | null): FollowedProfile | null {
  return useOwnProfileStore((s) => (userId !== null && s.profile?.userId === userId ? s.profile : null));
}
