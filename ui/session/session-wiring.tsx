// What the page's start-up takes from the session layer:
//   - `initMatrixRuntime`: the Matrix client library and its encryption
//     module (WebAssembly), awaited before the main module's body runs;
//   - `loadHostHttp`: the host HTTP client, loaded in the background in the host;
//   - `createSessionSlot`: the auth store's hydration state, the signed-in
//     flags and the two pages, for the routes.

import type { ComponentType } from 'react';
import type { SessionSlot } from '../shell/slots/session';
import { initAsync } from '@matrix-org/matrix-sdk-crypto-wasm';
import { useAuthStore } from './auth-store';
import { useMatrixClient } from './matrix-client';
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
