// A session whose secrets live in memory only (always in a browser; in the
// desktop app without a keyring) cannot be restored by the next load.
//
// In a browser, when the page goes (reload, tab closed, navigation away),
// such a session is ended on the homeserver on the way out, so no device
// with live keys is left behind: POST /logout with `keepalive`, the one
// request a page may still send while it unloads. The next load's login page
// says once why the user is signed out.
//
// The desktop app ends it in its close steps instead, before the window
// goes, with the token in a header as every other request of the program
// (`endMemorySessionBeforeQuit`); its page sends nothing when it hides.
//
// Nothing of such a session is in local storage (memory-mode.ts), so however
// it ends, a kill included, there is nothing there to clear.

import { useAuthStore } from './auth-store';
import { getClient } from './matrix-client';
import { isHost } from '../shell/host/host-bridge';
import { logoutEndpoint } from './logic/server-session';
import { useVaultNoticeStore } from './vault-notice';
import { useSessionEndStore } from './session-ended';
import { clearAllDatabases } from './local-databases';
import { getHttpFetch } from './http-fetch';
import { endServerSession } from './logic/server-session';
import { onBeforeWindowClose, BEFORE_CLOSE_BOUND_MS } from '../shell/platform/window-handle';

// Set by the page that ended its session on unload, read once by the next load.
export const UNLOAD_MARK_KEY = 'vexlorin-session-unloaded';

/**
 * Revokes, in a browser, the session the next load cannot restore. Sends
 * nothing in the desktop app, whose close steps end such a session.
 */
export function revokeUnrestorableSession(): boolean {
  if (isHost()) return false;
  const client = getClient();
  const state = useAuthStore.getState();
  const accessToken = client?.getAccessToken() ?? state.accessToken;
  const homeserverUrl = client?.getHomeserverUrl() ?? state.homeserverUrl;
  if (!accessToken || !homeserverUrl) return false;
  try {
    // The browser's own fetch: only it carries a request past the page's end.
    // A request that needs a CORS preflight is not sent while the page
    // unloads, so this one is "simple": no body and no Authorization header,
    // the token goes as the `access_token` query parameter instead. This is
    // the one request of the program with a token in its address.
    const url = `${logoutEndpoint(homeserverUrl)}?access_token=${encodeURIComponent(accessToken)}`;
    // The page is going: a failure has nobody left to tell.
    void globalThis.fetch(url, { method: 'POST', keepalive: true, credentials: 'omit' }).catch(() => {});
  } catch {
    // a page that can no longer send anything: the server keeps the session
  }
  // The next load says why.
  try {
    globalThis.localStorage?.setItem(UNLOAD_MARK_KEY, '1');
  } catch {
    // without storage the next load just does not say why
  }
  return true;
}

// Quitting the desktop app without a vault: the session ends on the
// homeserver (bounded, whatever the answer) and no database of it stays.
async function endMemorySessionBeforeQuit(): Promise<void> {
  if (!isHost() || !useVaultNoticeStore.getState().memoryOnly) return;
  const client = getClient();
  const state = useAuthStore.getState();
  const accessToken = client?.getAccessToken() ?? state.accessToken;
  const homeserverUrl = client?.getHomeserverUrl() ?? state.homeserverUrl;
  const ending =
    accessToken && homeserverUrl ? endServerSession(getHttpFetch(), homeserverUrl, accessToken, BEFORE_CLOSE_BOUND_MS - 500) : Promise.resolve();
  client?.stopClient();
  await Promise.allSettled([ending, clearAllDatabases()]);
}

let installed = false;

/** Installs the unload handler once per page and takes the last page's mark. */
export function installPageUnloadHandler(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  try {
    if (globalThis.localStorage?.getItem(UNLOAD_MARK_KEY)) {
      globalThis.localStorage.removeItem(UNLOAD_MARK_KEY);
      useSessionEndStore.getState().announce('pageUnloaded');
    }
  } catch {
    // unreadable storage: nothing to say
  }
  onBeforeWindowClose(endMemorySessionBeforeQuit);
  window.addEventListener('pagehide', () => {
    revokeUnrestorableSession();
  });
}
