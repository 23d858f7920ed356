// The session in the desktop host: log in over HTTPS (test CA), quit, start
// again and find the session restored from the vault, whose password lives in
// a private Secret Service.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { type RunningHost } from '../../testing/host/host';
import { firstStartSteps, loginSteps, pageHelpers, signInSteps } from '../../testing/host/page-script';
import { useHostSession } from '../../testing/host/use-host-session';
import { Peer } from '../../testing/peer/peer';

// Injected helpers: wait for a condition, report, close the window as the
// title bar's close button does.
const helpers = `${pageHelpers()}
  const closeWindow = () => window.__HOST_BRIDGE__.invoke('plugin:window|close', { label: 'main' });
  const signedInStored = () => (localStorage.getItem('vexlorin-auth') || '').includes('"isLoggedIn":true');
`;

describe('session in the desktop host', () => {
  const session = useHostSession();

  function start(script: string, page?: string): RunningHost {
    return session.launch({
      page,
      script,
    });
  }

  test('log in, quit, start again: the session comes back from the vault without a login; a locked vault keeps it', async () => {
    const user = session.hs.seed.user({ username: 'hostuser', password: 'Host-pass-1!' });

    // First start: English texts and no first-run wizard, then the login form.
    const first = start(
      `(async () => {
        ${helpers}
        ${signInSteps(session.hs.url, 'hostuser', 'Host-pass-1!')}
        await until('the stored session', signedInStored);
        report('signed-in', { path: location.pathname });
        setTimeout(closeWindow, 500);
      })();`,
      '/login',
    );
    try {
      expect(await first.waitForReport('signed-in', 60_000)).toEqual({ path: '/app' });
      expect((await first.exited()).code).toBe(0);
    } finally {
      await first.kill();
    }

    // The vault holds the session encrypted; the keyring holds its password.
    const vault = readFileSync(join(session.home.dataDir, 'vault.hold'));
    const tokens = [...session.hs.store.tokens].filter(([, v]) => v.userId === user.userId);
    expect(tokens.length).toBeGreaterThan(0);
    for (const [token, { deviceId }] of tokens) {
      expect(vault.includes(Buffer.from(token))).toBe(false);
      expect(vault.includes(Buffer.from(deviceId))).toBe(false);
    }
    expect(session.bus.secretTool(['lookup', 'service', 'com.vexlorin.desktop', 'username', 'credential-vault', 'target', 'default'])).toMatch(/^[0-9a-f]{64}$/);

    // Second start: the splash, then the main layout; the login page never shows.
    const logins = session.hs.requestsTo('POST', '/_matrix/client/v3/login').length;
    const second = start(`(async () => {
      ${helpers}
      const seen = [];
      let login = false;
      const main = await until('the main layout', () => {
        const status = document.querySelector('[data-splash] [role="status"]')?.textContent;
        if (status && seen[seen.length - 1] !== status) seen.push(status);
        if (document.querySelector('[data-page="login"]')) login = true;
        return document.querySelector('[data-layout]');
      });
      report('restored', { path: location.pathname, seen, login, layout: main.dataset.layout });
    })();`);
    try {
      const restored = await second.waitForReport<{ path: string; seen: string[]; login: boolean; layout: string }>('restored', 60_000);
      expect(restored).toMatchObject({ path: '/app', login: false, layout: 'desktop' });
      expect(restored.seen[0]).toBe('Connecting to Matrix...');
      expect(restored.seen.every((s) => s === 'Connecting to Matrix...' || s === 'Syncing...')).toBe(true);
      expect(session.hs.requestsTo('POST', '/_matrix/client/v3/login').length).toBe(logins);
      // the restored client syncs with the stored session's token
      expect(session.hs.requestsTo('GET', '/_matrix/client/v3/sync').at(-1)?.userId).toBe(user.userId);
      // A termination signal (a shutdown, a logout) quits cleanly and keeps
      // the session, which the vault restores.
      second.proc.kill('SIGTERM');
      expect(await second.exited(10_000)).toEqual({ code: 0, signal: null });
      expect(session.hs.requestsTo('POST', '/_matrix/client/v3/logout')).toEqual([]);
    } finally {
      await second.kill();
    }

    // Third start without a Secret Service: the vault does not open. The session
    // is kept (no sign-out, the databases stay) and the splash offers a choice.
    await session.restartBus({ keyring: false });
    const third = start(`(async () => {
      ${helpers}
      const error = await until('the restore error or the login page', () => document.querySelector('[data-restore-error]') || document.querySelector('[data-page="login"]'));
      report('locked', {
        path: location.pathname,
        error: error.matches('[data-restore-error]'),
        buttons: [...document.querySelectorAll('[data-splash] button')].map((b) => b.textContent),
        databases: (await indexedDB.databases()).map((d) => d.name).sort(),
        signedIn: signedInStored(),
      });
      closeWindow();
    })();`);
    try {
      expect(await third.waitForReport('locked', 60_000)).toEqual({
        path: '/app',
        error: true,
        buttons: ['Retry', 'Logout'],
        databases: ['matrix-js-sdk::matrix-sdk-crypto', 'matrix-js-sdk::matrix-sdk-crypto-meta', 'matrix-js-sdk:vexlorin-matrix-store'],
        signedIn: true,
      });
    } finally {
      await third.kill();
    }
    expect(readFileSync(join(session.home.dataDir, 'vault.hold'))).toEqual(vault);
  });
});

// The verification banner waits for a quiet sync, so this homeserver holds
// its long polls for their full length.
describe('signing out of the desktop host right after a verification', () => {
  const session = useHostSession({ homeserver: { tls: true } });

  test('sign-out right after an emoji verification deletes the encryption database, and signing in again is not held up', async () => {
    session.hs.seed.user({ username: 'verifyuser', password: 'Host-pass-1!' });
    // The user's other device, whose keys the account has, verifies this one.
    const other = await Peer.login({ baseUrl: session.hs.url, caCert: session.hs.ca!.caCert, user: 'verifyuser', password: 'Host-pass-1!', name: 'other' });
    try {
      await other.bootstrapCrossSigning();
      const host = session.launch({
        page: '/login',
        script: `(async () => {
          ${helpers}
          ${firstStartSteps()}
          const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
          const press = async (text) => (await until(text, () => button(text))).click();
          ${loginSteps(session.hs.url, 'verifyuser', 'Host-pass-1!')}
          await press('Use another device');
          report('asked', {});
          await press('Compare emojis');
          await until('the emojis', () => document.querySelector('[data-verification-screen="sas"] [data-sas-emoji]'));
          await press('They match');
          await until('the verification done', () => document.querySelector('[data-verification-screen="done"]'));
          await press('Done');
          // Signing out at once, from the settings.
          document.querySelector('[data-user-panel] [aria-label="Settings"]').click();
          (await until('the sign-out button', () => document.querySelector('[data-settings-logout]'))).click();
          await until('the login page', () => document.querySelector('[data-page="login"]'));
          // The sign-out deletes the databases in the background: a while is given.
          const databases = async () => (await indexedDB.databases()).map((d) => d.name).sort();
          let left = await databases();
          for (const end = Date.now() + 15000; left.length > 0 && Date.now() < end; left = await databases()) await new Promise((r) => setTimeout(r, 100));
          const started = Date.now();
          ${loginSteps(session.hs.url, 'verifyuser', 'Host-pass-1!')}
          report('again', { left, ms: Date.now() - started });
          closeWindow();
        })();`,
      });
      try {
        await host.waitForReport('asked', 60_000);
        const incoming = await other.acceptVerification(30_000);
        await other.verifyBySas(incoming, { start: false, timeoutMs: 60_000 });
        const again = await host.waitForReport<{ left: string[]; ms: number }>('again', 90_000);
        expect(again.left).toEqual([]);
        // About a second on a quiet machine; far less than the sign-in's limits.
        expect(again.ms).toBeLessThan(15_000);
      } finally {
        await host.kill();
      }
    } finally {
      await other.stop();
    }
  }, 200_000);
});
