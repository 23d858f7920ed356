// Signing in while the desktop keyring gives no password: no vault is
// written under the compiled-in fallback password; the session runs in memory
// (as in a browser), the page says once that it will not be remembered, and
// the next start shows the login page. The notice takes a space of its own
// under the page.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { buildDir, findWindows, launchHost, makeHome, waitFor, type HostHome, type RunningHost } from '../../testing/host/host';
import { startSessionBus, type SessionBus } from '../../testing/host/secret-service';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';
import { startHomeserver, type StartedHomeserver } from '../../testing/homeserver/index';
import { apiClient } from '../../testing/homeserver/api-client';
import { pageHelpers, signInSteps } from '../../testing/host/page-script';

const NOTICE = 'This session will not be remembered because the desktop keyring is unavailable.';
const ITEM = ['service', 'com.vexlorin.desktop', 'username', 'credential-vault', 'target', 'default'];

// Injected helpers: wait for a condition, report, close the window.
const helpers = `${pageHelpers()}
  const closeWindow = () => window.__HOST_BRIDGE__.invoke('plugin:window|close', { label: 'main' });
  const notices = () => [...document.querySelectorAll('[data-keyring-notice]')].map((n) => n.querySelector('span').textContent);
`;

describe('signing in without a password from the desktop keyring', () => {
  let xvfb: Xvfb;
  let hs: StartedHomeserver;

  beforeAll(async () => {
    [xvfb, hs] = await Promise.all([startXvfb(), startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 })]);
  });
  afterAll(async () => {
    await xvfb?.stop();
    await hs?.stop();
  });

  function start(home: HostHome, bus: SessionBus, script: string, page?: string): RunningHost {
    return launchHost({
      binary: 'vexlorin-test-host',
      display: xvfb.display,
      home,
      page,
      env: { ...bus.env, SSL_CERT_FILE: hs.ca!.caCertPath },
      script,
    });
  }

  /**
   * Starts the program on its login page and signs `username` in; once the
   * main layout and the keyring notice show, runs `then` (by default it
   * reports `signed-in` with the path it shows).
   */
  function startSignedIn(home: HostHome, bus: SessionBus, username: string, then = "report('signed-in', location.pathname);"): RunningHost {
    return start(
      home,
      bus,
      `(async () => {
        ${helpers}
        ${signInSteps(hs.url, username, 'Host-pass-1!')}
        await until('the main layout and the keyring notice', () => document.querySelector('[data-layout]') && notices().length);
        ${then}
      })();`,
      '/login',
    );
  }

  async function run(host: RunningHost, tag: string): Promise<Record<string, unknown>> {
    try {
      return await host.waitForReport(tag, 60_000);
    } finally {
      await host.kill();
    }
  }

  test.each([
    { name: 'no Secret Service on the bus', keyring: false, username: 'nokeyring', failure: 'keyring get failed: ' },
    { name: 'the default collection locked', keyring: true, username: 'lockedkeyring', failure: 'keyring set failed: ' },
  ])('$name: memory mode, no vault, the notice once; the next start asks to sign in again', async ({ keyring, username, failure }) => {
    const home = makeHome();
    const bus = await startSessionBus(home, { keyring });
    try {
      // gnome-keyring-daemon made and unlocked the login collection; locked
      // again, only a prompt could open it, and there is no prompter here.
      if (keyring) bus.lockKeyring();
      hs.seed.user({ username, password: 'Host-pass-1!' });

      const first = startSignedIn(
        home,
        bus,
        username,
        `
          // Still one notice after the page has settled.
          await new Promise((r) => setTimeout(r, 500));
          // The notice has a space of its own: the user panel above it takes a press.
          const notice = document.querySelector('[data-keyring-notice]').getBoundingClientRect();
          const panel = document.querySelector('[data-user-panel]');
          const p = panel.getBoundingClientRect();
          const userPanel = {
            above: p.bottom <= notice.top,
            reached: panel.contains(document.elementFromPoint(p.x + p.width / 2, p.bottom - 2)),
          };
          // The full-window settings page leaves the title bar's buttons to take a press.
          panel.querySelector('[aria-label="Settings"]').click();
          await until('the settings page', () => document.querySelector('[data-settings-page="full"]'));
          const titleBar = [...document.querySelectorAll('[data-titlebar] [role="group"] button')].map((b) => {
            const r = b.getBoundingClientRect();
            return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
          });
          report('signed-in', { path: location.pathname, notices: notices(), userPanel, titleBar });
          setTimeout(closeWindow, 200);
        `,
      );
      expect(await run(first, 'signed-in')).toEqual({
        path: '/app',
        notices: [NOTICE],
        userPanel: { above: true, reached: true },
        titleBar: [true, true, true],
      });
      // The keyring's own refusal, as the page saw it.
      expect(first.output()).toContain(`secureStore: get_vault_password unavailable, using fallback password: Error: ${failure}`);
      // Nothing of the session reached the disk: no vault, not even a salt.
      expect(existsSync(join(home.dataDir, 'vault.hold'))).toBe(false);
      expect(existsSync(join(home.dataDir, 'salt.txt'))).toBe(false);

      // The next start does not know the session: no record of it, so the
      // login page as at a first start (the vault is tried, and the notice
      // shown, at the next sign-in).
      const second = start(
        home,
        bus,
        `(async () => {
          ${helpers}
          await until('the login page', () => document.querySelector('[data-page="login"]'));
          report('second', { path: location.pathname, record: localStorage.getItem('vexlorin-auth'), notices: notices() });
          closeWindow();
        })();`,
      );
      expect(await run(second, 'second')).toEqual({ path: '/login', record: null, notices: [] });
      expect(existsSync(join(home.dataDir, 'vault.hold'))).toBe(false);
      // No password item was made either.
      if (keyring) expect(bus.secretTool(['search', '--all', ...ITEM])).toBe('');
    } finally {
      await bus.stop();
      home.remove();
    }
  });

  // The next start finds no auth record: nothing of the session was
  // written, so it has no session to look for.
  async function expectSignedOutAtNextStart(home: HostHome, bus: SessionBus): Promise<void> {
    const next = start(
      home,
      bus,
      `(async () => {
        ${helpers}
        const stored = localStorage.getItem('vexlorin-auth');
        await until('the login page', () => document.querySelector('[data-page="login"]'));
        report('next', { record: JSON.parse(stored || 'null')?.state ?? null, path: location.pathname });
        closeWindow();
      })();`,
    );
    expect(await run(next, 'next')).toEqual({
      record: null,
      path: '/login',
    });
    expect(next.output()).not.toContain('MainPage mounted without stored credentials');
  }

  // Every file under `dir` whose bytes hold `text` (UTF-8 or UTF-16), by path.
  // The web engine's processes may still be closing their databases after the
  // host has gone, so a file or folder can vanish between listing and reading:
  // it holds nothing any more.
  function filesHolding(dir: string, text: string): string[] {
    const found: string[] = [];
    const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
    const unlessGone = <T>(read: () => T): T | undefined => {
      try {
        return read();
      } catch (e) {
        if ((e as NodeJS.ErrnoException).code === 'ENOENT') return undefined;
        throw e;
      }
    };
    const walk = (d: string) => {
      for (const name of unlessGone(() => readdirSync(d)) ?? []) {
        const path = join(d, name);
        const st = statSync(path, { throwIfNoEntry: false });
        if (st?.isDirectory()) walk(path);
        else if (st?.isFile()) {
          const bytes = unlessGone(() => readFileSync(path));
          if (bytes && needles.some((n) => bytes.includes(n))) found.push(path);
        }
      }
    };
    walk(dir);
    return found;
  }

  // The web view's local storage in the data folder: the engine's database of
  // each origin, with its -wal and -shm files.
  const localStorageFiles = (dataDir: string, holding: string) =>
    filesHolding(dataDir, holding).filter((path) => /localstorage/i.test(path.slice(dataDir.length)));

  // The window manager's request to close the window (its close button,
  // Alt+F4), `times` at once.
  async function askToClose(times = 1): Promise<void> {
    const win = await waitFor(() => findWindows(xvfb.display, 'Vexlorin')[0]);
    execFileSync(join(buildDir, 'vexlorin-window-close-request'), [win, String(times)], { env: { ...process.env, DISPLAY: xvfb.display } });
  }

  /**
   * In a home of its own with no keyring: signs `username` in (`then` as for
   * `startSignedIn`, reporting `signed-in` with the path), runs `body` once
   * the page is at /app, ends the host, and expects the next start to find
   * no session.
   */
  async function signedInWithoutKeyring(
    username: string,
    then: string | undefined,
    body: (host: RunningHost, home: HostHome) => Promise<void>,
  ): Promise<void> {
    const home = makeHome();
    const bus = await startSessionBus(home, { keyring: false });
    try {
      const host = startSignedIn(home, bus, username, then);
      try {
        expect(await host.waitForReport('signed-in', 60_000)).toBe('/app');
        await body(host, home);
      } finally {
        await host.kill();
      }
      await expectSignedOutAtNextStart(home, bus);
    } finally {
      await bus.stop();
      home.remove();
    }
  }

  // A session kept in memory writes nothing of the account to local storage,
  // so nothing is left there however the program ends: by a close, by a
  // signal, or by a kill that runs no step at all.
  test.each([
    { name: 'the window manager’s close', username: 'closekeeper', end: 'close' },
    { name: 'SIGTERM', username: 'termkeeper', end: 'SIGTERM' },
    { name: 'SIGKILL', username: 'killkeeper', end: 'SIGKILL' },
  ] as const)('signed in without a keyring, no local-storage file holds the user id, nor after $name', async ({ username, end }) => {
    const mark = `written-after-sign-in-${username}`;
    const user = hs.seed.user({ username, password: 'Host-pass-1!' });
    const then = `localStorage.setItem('vexlorin-test-mark', '${mark}'); report('signed-in', location.pathname);`;
    await signedInWithoutKeyring(username, then, async (host, home) => {
      // The engine writes local storage in order: once the mark is on disk, so is all written before it.
      await waitFor(() => localStorageFiles(home.dataDir, mark).length > 0, 30_000);
      expect(localStorageFiles(home.dataDir, user.userId)).toEqual([]);

      if (end === 'close') await askToClose();
      else process.kill(-host.proc.pid!, end);
      await host.exited(10_000);
      expect(localStorageFiles(home.dataDir, mark)).not.toEqual([]);
      expect(localStorageFiles(home.dataDir, user.userId)).toEqual([]);
    });
  });

  // Each way the program is asked to end: the window manager's close (its
  // button, Alt+F4), the same request twice at once (a second press while the
  // page ends the session), and a termination signal to all its processes (a
  // shutdown or logout).
  test.each([
    { name: 'the window manager’s close', username: 'wmquitter', ask: { requests: 1 } },
    { name: 'two close requests at once', username: 'twicequitter', ask: { requests: 2 } },
    { name: 'SIGTERM', username: 'termquitter', ask: { signal: 'SIGTERM' as const } },
  ])('quitting by $name ends the session on the homeserver and leaves no message on disk', async ({ username, ask }) => {
    const body = 'Quartz-lantern-message-5521';
    const user = hs.seed.user({ username, password: 'Host-pass-1!' });
    const room = hs.seed.room({ creator: user.userId, name: 'notes' });
    hs.seed.message(room, user.userId, body);
    await signedInWithoutKeyring(username, undefined, async (host, home) => {
      const [token] = [...hs.store.tokens].filter(([, v]) => v.userId === user.userId && v.deviceId !== user.deviceId).map(([t]) => t);
      expect(token).toBeTruthy();
      const api = apiClient(hs.url, token, { caCert: hs.ca!.caCert });
      expect((await api.get('/_matrix/client/v3/account/whoami')).status).toBe(200);

      // The page's steps run, then the program ends.
      if ('signal' in ask) {
        // As a shutdown or logout does: to every process of the program,
        // the web engine's included.
        process.kill(-host.proc.pid!, ask.signal);
      } else {
        await askToClose(ask.requests);
      }
      expect(await host.exited(10_000)).toEqual({ code: 0, signal: null });
      expect(await api.get('/_matrix/client/v3/account/whoami')).toMatchObject({ status: 401, body: { errcode: 'M_UNKNOWN_TOKEN' } });
      expect(hs.requestsTo('POST', '/_matrix/client/v3/logout').filter((r) => r.userId === user.userId)).toHaveLength(1);
      // The close steps ended it with the token in a header; the page sent no token in an address (not even one its policy refused).
      expect(host.output()).not.toContain('access_token=');
      // The synced message never reached the disk.
      expect(filesHolding(home.root, body)).toEqual([]);
    });
  });

  test('quitting while the homeserver does not answer the sign-out leaves no auth record either', async () => {
    hs.seed.user({ username: 'silentquitter', password: 'Host-pass-1!' });
    const fault = hs.fault({ method: 'POST', path: '/_matrix/client/v3/logout', drop: true });
    try {
      await signedInWithoutKeyring('silentquitter', undefined, async (host) => {
        await askToClose();
        expect(await host.exited(10_000)).toEqual({ code: 0, signal: null });
      });
    } finally {
      hs.removeFault(fault);
    }
  });
});
