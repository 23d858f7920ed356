// What the page's start-up takes from the session layer:
//   - `initMatrixRuntime`: the Matrix client library and its encryption
//     module (WebAssembly), awaited before the main module's body runs;
//   - `deleteLeftDatabasesAtStart`: the local databases an earlier page left
//     behind, deleted before the main module's body runs;
//   - `loadHostHttp`: the host HTTP client, loaded in the background in the host;
//   - `createSessionSlot`: the auth store's hydration state, the signed-in
//     flags and the two pages, for the routes.

import type { ComponentType } from 'react';
import type { SessionSlot } from '../shell/slots/session';
import { initAsync } from '@matrix-org/matrix-sdk-crypto-wasm';
import { useAuthStore } from './auth-store';
import { useMatrixClient } from './matrix-client';
import { deleteLeftDatabases } from './local-databases';
import { isHost } from '../shell/host/host-bridge';
import { LoginPage } from './views/login-page';
import { MainPage } from './views/main-page';
import { KeyringNotice } from './views/keyring-notice';
import { useSessionEnded } from './session-ended';
import { installPageUnloadHandler } from './page-unload';

export { loadHostHttp } from './http-fetch';

// Fetches and compiles the encryption module once; the client's crypto start
// later finds it ready.
export async function initMatrixRuntime(): Promise<void> {
  await initAsync();
}

// How long the start waits for a database that is still held open (by
// another tab of an older version) before it goes on; it is deleted later.
const START_DELETION_WAIT_MS = 2_000;

// A browser keeps no session, and no session data, across loads: every
// database found at the start was left by an earlier page (one of an older
// version kept its stores there). The desktop app deletes only those whose
// deletion did not complete.
export function deleteLeftDatabasesAtStart(): Promise<void> {
  return deleteLeftDatabases({ everything: !isHost(), waitMs: START_DELETION_WAIT_MS });
}

export interface SessionPieces {
  TitleBar?: ComponentType;
  MainLayout: ComponentType;
}

export function createSessionSlot({ TitleBar, MainLayout }: SessionPieces): SessionSlot {
  installPageUnloadHandler();
  return {
    hydration: {
      hasHydrated: () => useAuthStore.persist.hasHydrated(),
      onFinishHydration: (listener: () => void) => useAuthStore.persist.onFinishHydration(listener),
    },
    useIsLoggedIn: () => useAuthStore((s) => s.isLoggedIn),
    useHasClient: () => useMatrixClient() !== null,
    useSessionEnded,
    LoginPage: () => <LoginPage titleBar={TitleBar ? <TitleBar /> : undefined} />,
    MainPage: () => (
      <MainPage titleBar={TitleBar ? <TitleBar /> : undefined}>
        <MainLayout />
      </MainPage>
    ),
    PageFoot: KeyringNotice,
  };
}
