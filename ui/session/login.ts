// Password login and registration against a homeserver, and the login
// screen's submit: both start from clean local state.

import { createClient, type MatrixClient } from 'matrix-js-sdk';
import { clearAllDatabases, clearCachedSecretStorageKey, fetchOwnProfile, initMatrixClient } from './matrix-client';
import { getHttpFetch } from './http-fetch';
import { isHost } from '../shell/host/host-bridge';
import { HTTPS_ONLY_TEXT, isHttpsUrl } from './logic/homeserver';
import { DEVICE_DISPLAY_NAME, runRegistration, type RegisteredAccount, type SessionTokens } from './logic/registration';
import { endServerSession } from './logic/server-session';
import { generateStoreKey } from './logic/store-key';
import { useAuthStore } from './auth-store';
import { clientListeners } from './session-links';
import { openSecureStore } from './secure-store';

function temporaryClient(homeserverUrl: string): MatrixClient {
  return createClient({ baseUrl: homeserverUrl, fetchFn: getHttpFetch() });
}

async function cleanLocalState(): Promise<void> {
  clearCachedSecretStorageKey();
  await clearAllDatabases();
}

// The desktop app reaches homeservers over https only: any other address is
// refused before a request (and before local state is touched).
function refuseNonHttpsHomeserver(homeserverUrl: string): void {
  if (isHost() && !isHttpsUrl(homeserverUrl)) throw new Error(HTTPS_ONLY_TEXT);
}

export async function loginWithPassword(homeserverUrl: string, user: string, password: string): Promise<SessionTokens> {
  refuseNonHttpsHomeserver(homeserverUrl);
  await cleanLocalState();
  const answer = await temporaryClient(homeserverUrl).loginRequest({
    type: 'm.login.password',
    identifier: { type: 'm.id.user', user },
    password,
    initial_device_display_name: DEVICE_DISPLAY_NAME,
  });
  return { accessToken: answer.access_token, userId: answer.user_id, deviceId: answer.device_id };
}

// Creates the account without signing in. A server that signs in anyway
// answers with the token of a new device; that session is ended at once, so
// the account keeps no device nothing uses.
export async function registerAccount(homeserverUrl: string, userName: string, password: string, token: string): Promise<RegisteredAccount> {
  refuseNonHttpsHomeserver(homeserverUrl);
  await cleanLocalState();
  const client = temporaryClient(homeserverUrl);
  const account = await runRegistration(async (body) => (await client.registerRequest(body)) as unknown as Record<string, unknown>, {
    userName,
    password,
    token,
  });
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
  // Without a vault (no keyring in the desktop app) the session is not kept,
  // and neither is anything it syncs.
  const inMemory = isHost() && (await openSecureStore()) === null;
  const client = await initMatrixClient(homeserverUrl, tokens.accessToken, tokens.userId, tokens.deviceId, { storeKey, inMemory });
  await clientListeners()?.attach(client);
  const profile = await fetchOwnProfile(client);
  await useAuthStore.getState().setCredentials({ ...tokens, homeserverUrl, storeKey });
  useAuthStore.getState().setProfile(profile.displayName, profile.avatarUrl);
}
