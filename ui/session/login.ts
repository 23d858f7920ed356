// Password login and registration against a homeserver, and the login
// screen's submit: both start from clean local state, and both send the
// user's password only to an address that answered as a homeserver. Every
// request has a time limit.

import { createClient, type MatrixClient } from 'matrix-js-sdk';
import { clearCachedSecretStorageKey, fetchOwnProfile, initMatrixClient } from './matrix-client';
import { clearAllDatabases } from './local-databases';
import { getHttpFetch } from './http-fetch';
import { isHost } from '../shell/host/host-bridge';
import { HTTPS_ONLY_TEXT, isHttpsUrl, isMatrixUserId } from './logic/homeserver';
import { DEVICE_DISPLAY_NAME, runRegistration, type RegisteredAccount, type SessionTokens } from './logic/registration';
import { IncompleteAnswerError } from './logic/failure-reason';
import { endServerSession } from './logic/server-session';
import { generateStoreKey } from './logic/store-key';
import { CLIENT_START_TIME_LIMIT_MS, LOGIN_TIME_LIMIT_MS, withinTimeLimit } from './logic/time-limit';
import { useAuthStore } from './auth-store';
import { clientListeners } from './session-links';
import { keepsSessionInMemory } from './secure-store';
import { confirmHomeserver } from './homeserver-check';

export const INCOMPLETE_LOGIN_TEXT = 'The login answer has no user id, access token or device id.';

// A client for the requests before a session exists; each of its requests
// also ends when `signal` aborts.
function temporaryClient(homeserverUrl: string, signal: AbortSignal): MatrixClient {
  const fetchFn = getHttpFetch();
  return createClient({
    baseUrl: homeserverUrl,
    fetchFn: (input, init) => fetchFn(input, { ...init, signal: init?.signal ? AbortSignal.any([init.signal, signal]) : signal }),
  });
}

async function cleanLocalState(): Promise<void> {
  clearCachedSecretStorageKey();
  try {
    await clearAllDatabases();
  } catch (err) {
    // A database still held open is deleted before this session can open
    // its own (deletions go first); the next start deletes it otherwise.
    console.warn('Local databases of an earlier session are not deleted yet:', err);
  }
}

// The desktop app reaches homeservers over https only: any other address is
// refused before a request (and before local state is touched).
function refuseNonHttpsHomeserver(homeserverUrl: string): void {
  if (isHost() && !isHttpsUrl(homeserverUrl)) throw new Error(HTTPS_ONLY_TEXT);
}

// The three values a session is made of; an answer without them starts nothing.
function sessionTokensOf(answer: unknown): SessionTokens {
  const { access_token: accessToken, user_id: userId, device_id: deviceId } = (answer ?? {}) as Record<string, unknown>;
  if (!isMatrixUserId(userId) || typeof accessToken !== 'string' || !accessToken || typeof deviceId !== 'string' || !deviceId) {
    throw new IncompleteAnswerError(INCOMPLETE_LOGIN_TEXT);
  }
  return { accessToken, userId, deviceId };
}

export async function loginWithPassword(homeserverUrl: string, user: string, password: string): Promise<SessionTokens> {
  refuseNonHttpsHomeserver(homeserverUrl);
  await confirmHomeserver(getHttpFetch(), homeserverUrl);
  await cleanLocalState();
  const answer = await withinTimeLimit(LOGIN_TIME_LIMIT_MS, (signal) =>
    temporaryClient(homeserverUrl, signal).loginRequest({
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user },
      password,
      initial_device_display_name: DEVICE_DISPLAY_NAME,
    }),
  );
  return sessionTokensOf(answer);
}

// Creates the account without signing in. A server that signs in anyway
// answers with the token of a new device; that session is ended at once, so
// the account keeps no device nothing uses.
export async function registerAccount(homeserverUrl: string, userName: string, password: string, token: string): Promise<RegisteredAccount> {
  refuseNonHttpsHomeserver(homeserverUrl);
  await confirmHomeserver(getHttpFetch(), homeserverUrl);
  await cleanLocalState();
  const account = await runRegistration(
    (body) =>
      withinTimeLimit(LOGIN_TIME_LIMIT_MS, async (signal) => {
        const answer: unknown = await temporaryClient(homeserverUrl, signal).registerRequest(body);
        return answer as Record<string, unknown>;
      }),
    { userName, password, token },
  );
  if (account.accessToken) {
    const outcome = await endServerSession(getHttpFetch(), homeserverUrl, account.accessToken);
    if (outcome !== 'ended') console.warn(`Registration: the device the server signed in was not ended (${outcome}).`);
  }
  return account;
}

// Signs in and starts the session client. The routes count the user as
// signed in as soon as the client has started; credentials and profile are
// stored right after.
export async function signIn(homeserverUrl: string, user: string, password: string): Promise<void> {
  refuseNonHttpsHomeserver(homeserverUrl);
  const auth = useAuthStore.getState();
  if (auth.isLoggedIn) auth.logout();
  const tokens = await loginWithPassword(homeserverUrl, user, password);
  const storeKey = generateStoreKey();
  // A session the vault does not keep (always in a browser; in the desktop
  // app without a keyring) keeps nothing it syncs on disk either.
  const inMemory = await keepsSessionInMemory();
  // A start that does not end in time is given up; the caller's sign-out
  // drops it when it ends after all.
  const client = await withinTimeLimit(CLIENT_START_TIME_LIMIT_MS, () =>
    initMatrixClient(homeserverUrl, tokens.accessToken, tokens.userId, tokens.deviceId, { storeKey, inMemory }),
  );
  await clientListeners()?.attach(client);
  const profile = await fetchOwnProfile(client);
  await useAuthStore.getState().setCredentials({ ...tokens, homeserverUrl, storeKey });
  useAuthStore.getState().setProfile(profile.displayName, profile.avatarUrl);
}
