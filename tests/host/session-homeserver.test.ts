// What the desktop host asks of the homeserver around a session: an http
// homeserver is refused before any request, registration leaves no device
// until the first sign-in, and ending a session on the server goes through
// the host's HTTP client within its bound.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import ts from 'typescript';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { launchHost, makeHome, repoRoot, type HostHome, type RunningHost } from '../../testing/host/host';
import { hostModulesScript } from '../../testing/host/page-modules';
import { startSessionBus, type SessionBus } from '../../testing/host/secret-service';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';
import { startHomeserver, type StartedHomeserver } from '../../testing/homeserver/index';
import { apiClient } from '../../testing/homeserver/api-client';
import { HTTPS_ONLY_TEXT } from '../../ui/session/logic/homeserver';
import { SERVER_LOGOUT_TIMEOUT_MS } from '../../ui/session/logic/server-session';

// Injected helpers for the product page: English texts and no first-run
// wizard (set once, then the page reloads), form filling, waiting, reporting.
const helpers = `
  const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
  const until = (test, ms = 20000) => new Promise((resolve) => {
    const end = Date.now() + ms;
    const tick = () => { const v = test(); v || Date.now() > end ? resolve(v) : setTimeout(tick, 20); };
    tick();
  });
  const closeWindow = () => window.__HOST_BRIDGE__.invoke('plugin:window|close', { label: 'main' });
  const set = (name, value) => {
    const el = document.querySelector('input[name="' + name + '"]');
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  const seededEnglish = () => {
    if (sessionStorage.getItem('seeded')) return true;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('vexlorin-settings', JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 }));
    location.reload();
    return false;
  };
`;

// The module that ends a session on the homeserver, as a classic script that
// sets `window.__serverSession` (it imports nothing).
function serverSessionScript(): string {
  const source = readFileSync(join(repoRoot, 'ui/session/logic/server-session.ts'), 'utf8');
  const code = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 } }).outputText;
  return `(() => { const exports = {}; ${code}\nwindow.__serverSession = exports; })();\n`;
}

describe('the desktop host and the homeserver', () => {
  let xvfb: Xvfb;
  let home: HostHome;
  let bus: SessionBus;
  let hs: StartedHomeserver;
  let plain: StartedHomeserver;

  beforeAll(async () => {
    [xvfb, hs, plain] = await Promise.all([startXvfb(), startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 }), startHomeserver()]);
    home = makeHome();
    bus = await startSessionBus(home, { keyring: true });
  });
  afterAll(async () => {
    await bus?.stop();
    await xvfb?.stop();
    await hs?.stop();
    await plain?.stop();
    home?.remove();
  });

  function start(script: string, binary: 'vexlorin-test-host' | 'vexlorin-fixture-host' = 'vexlorin-test-host', page = '/login'): RunningHost {
    return launchHost({ binary, display: xvfb.display, home, page, env: { ...bus.env, SSL_CERT_FILE: hs.ca!.caCertPath }, script });
  }

  async function run<T>(host: RunningHost, tag: string): Promise<T> {
    try {
      return await host.waitForReport<T>(tag, 60_000);
    } finally {
      await host.kill();
    }
  }

  test('an http homeserver is refused before any request, with one fixed sentence', async () => {
    const host = start(`(async () => {
      ${helpers}
      if (!seededEnglish()) return;
      await until(() => document.querySelector('[data-page="login"] input[name="homeserver"]'));
      set('homeserver', ${JSON.stringify(plain.url)});
      const probe = await until(() => text('[data-probe]') === ${JSON.stringify(HTTPS_ONLY_TEXT)} && text('[data-probe]'));
      set('username', 'someone');
      set('password', 'Abcdefg1!');
      document.querySelector('button[type="submit"]').click();
      const login = await until(() => text('[data-login-error]'));
      document.querySelector('[data-mode-toggle]').click();
      await until(() => document.querySelector('input[name="confirmPassword"]'));
      set('password', 'Abcdefg1!');
      set('confirmPassword', 'Abcdefg1!');
      await new Promise((r) => setTimeout(r, 700));
      report('refused', {
        probe,
        status: document.querySelector('[data-probe]')?.dataset.probe,
        login,
        registrationProbe: text('[data-probe]'),
        registerDisabled: document.querySelector('button[type="submit"]').disabled,
      });
      closeWindow();
    })();`);
    expect(await run(host, 'refused')).toEqual({
      probe: HTTPS_ONLY_TEXT,
      status: 'error',
      login: HTTPS_ONLY_TEXT,
      registrationProbe: HTTPS_ONLY_TEXT,
      registerDisabled: true,
    });
    expect(plain.requests).toEqual([]);
  });

  test('registering leaves the account without a device; the first sign-in makes exactly one', async () => {
    const register = start(`(async () => {
      ${helpers}
      if (!seededEnglish()) return;
      await until(() => document.querySelector('[data-page="login"] [data-mode-toggle]'));
      document.querySelector('[data-mode-toggle]').click();
      set('homeserver', ${JSON.stringify(hs.url)});
      await until(() => document.querySelector('[data-probe="available"]'));
      set('username', 'newcomer');
      set('password', 'Abcdefg1!');
      set('confirmPassword', 'Abcdefg1!');
      document.querySelector('button[type="submit"]').click();
      report('registered', await until(() => text('[data-login-success]') || text('[data-login-error]')));
      closeWindow();
    })();`);
    expect(await run(register, 'registered')).toBe('Account created successfully (@newcomer:localhost). Go back to login to sign in.');
    const account = hs.store.users.get('@newcomer:localhost')!;
    expect(account.devices.size).toBe(0);
    const registers = hs.requestsTo('POST', '/_matrix/client/v3/register').map((r) => r.body as { username?: string; inhibit_login?: unknown });
    expect(registers.filter((b) => b.username === 'newcomer').map((b) => b.inhibit_login)).toEqual([true, true]);

    const signIn = start(`(async () => {
      ${helpers}
      await until(() => document.querySelector('[data-page="login"] input[name="homeserver"]'));
      set('homeserver', ${JSON.stringify(hs.url)});
      set('username', 'newcomer');
      set('password', 'Abcdefg1!');
      document.querySelector('button[type="submit"]').click();
      await until(() => document.querySelector('[data-layout]') && (localStorage.getItem('vexlorin-auth') || '').includes('"isLoggedIn":true'), 60000);
      report('signed-in', location.pathname);
      closeWindow();
    })();`);
    expect(await run(signIn, 'signed-in')).toBe('/app');
    expect([...account.devices.values()].map((d) => d.displayName)).toEqual(['Vexlorin Desktop']);
  });

  test('the host ends a session on the homeserver, and gives up on one that does not answer at the bound', async () => {
    const user = hs.seed.user({ username: 'leaver', password: 'Leaver-pass-1!' });
    const ending = hs.seed.login('leaver', 'ENDING');
    const hanging = hs.seed.login('leaver', 'HANGING');
    hs.fault({ method: 'POST', path: '/_matrix/client/v3/logout', delayMs: 60_000, times: 1 });
    const host = start(
      `${hostModulesScript()}${serverSessionScript()}
      (async () => {
        ${helpers}
        const hostFetch = window.__hostModules.fetch.getHostFetch();
        const { endServerSession } = window.__serverSession;
        const base = ${JSON.stringify(hs.url)};
        const started = Date.now();
        const hung = await endServerSession(hostFetch, base, ${JSON.stringify(hanging.accessToken)});
        const hungMs = Date.now() - started;
        const ended = await endServerSession(hostFetch, base, ${JSON.stringify(ending.accessToken)});
        const again = await endServerSession(hostFetch, base, ${JSON.stringify(ending.accessToken)});
        report('ended', { hung, hungMs, ended, again });
        closeWindow();
      })();`,
      'vexlorin-fixture-host',
      'bridge.html',
    );
    const result = await run<{ hung: string; hungMs: number; ended: string; again: string }>(host, 'ended');
    expect(result).toMatchObject({ hung: 'timed-out', ended: 'ended', again: 'refused' });
    expect(result.hungMs).toBeGreaterThanOrEqual(SERVER_LOGOUT_TIMEOUT_MS - 50);
    expect(result.hungMs).toBeLessThan(SERVER_LOGOUT_TIMEOUT_MS + 2_000);

    const logouts = hs.requestsTo('POST', '/_matrix/client/v3/logout');
    expect(logouts.find((r) => r.status === 200)?.headers.authorization).toBe(`Bearer ${ending.accessToken}`);
    const api = (token: string) => apiClient(hs.url, token, { caCert: hs.ca!.caCert });
    expect(await api(ending.accessToken).get('/_matrix/client/v3/account/whoami')).toMatchObject({ status: 401, body: { errcode: 'M_UNKNOWN_TOKEN' } });
    const devices = await api(user.accessToken).get('/_matrix/client/v3/devices');
    expect(devices.body.devices.map((d: { device_id: string }) => d.device_id).sort()).toEqual([user.deviceId, 'HANGING'].sort());
  });
});

describe('a restored session whose homeserver fails', () => {
  let xvfb: Xvfb;
  let hs: StartedHomeserver;
  // Each case signs in on a home of its own: the session a case leaves stored is restored by the next start.
  let home: HostHome;
  let bus: SessionBus;

  beforeAll(async () => {
    [xvfb, hs] = await Promise.all([startXvfb(), startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 })]);
  });
  beforeEach(async () => {
    home = makeHome();
    bus = await startSessionBus(home, { keyring: true });
  });
  afterEach(async () => {
    await bus?.stop();
    home?.remove();
  });
  afterAll(async () => {
    await xvfb?.stop();
    await hs?.stop();
  });

  function start(script: string): RunningHost {
    return launchHost({ binary: 'vexlorin-test-host', display: xvfb.display, home, page: '/login', env: { ...bus.env, SSL_CERT_FILE: hs.ca!.caCertPath }, script });
  }

  // A homeserver that refuses every connection is covered in the browser
  // suite; here the page's script did not reliably report under that fault.
  test.each([
    {
      name: 'never answering',
      fault: { delayMs: 600_000 },
      problem: 'The homeserver has not answered for a while. It may be down or overloaded, or the connection is lost.',
    },
  ])('$name: the splash names it with Retry and Sign out under the title bar, the session stays, and Retry brings it back once the server answers', async ({ fault, problem }) => {
    const username = 'restorerhang';
    hs.seed.user({ username, password: 'Restore-pass-1!' });
    const signIn = start(`(async () => {
      ${helpers}
      if (!seededEnglish()) return;
      await until(() => document.querySelector('[data-page="login"] input[name="homeserver"]'));
      set('homeserver', ${JSON.stringify(hs.url)});
      set('username', ${JSON.stringify(username)});
      set('password', 'Restore-pass-1!');
      document.querySelector('button[type="submit"]').click();
      await until(() => document.querySelector('[data-layout]') && (localStorage.getItem('vexlorin-auth') || '').includes('"isLoggedIn":true'), 60000);
      report('signed-in', location.pathname);
      setTimeout(closeWindow, 500);
    })();`);
    try {
      expect(await signIn.waitForReport('signed-in', 60_000)).toBe('/app');
      // Closed by itself, so the page's storage is written out.
      await signIn.exited(15_000);
    } finally {
      await signIn.kill();
    }

    hs.fault({ path: /^\/_matrix\//, ...fault });
    try {
      const restored = start(`(async () => {
        ${helpers}
        await until(() => document.querySelector('[data-sync-error]'), 80000);
        report('failing', {
          path: location.pathname,
          problem: text('[data-sync-error]'),
          status: text('[data-splash] [role="status"]'),
          buttons: [...document.querySelectorAll('[data-splash] button')].map((b) => b.textContent),
          titleBar: [...document.querySelectorAll('[data-titlebar] button')].map((b) => b.getAttribute('aria-label')),
          signedIn: JSON.parse(localStorage.getItem('vexlorin-auth') || '{}').state?.isLoggedIn ?? null,
        });
        // The test lets the server answer again as soon as it has the report.
        await new Promise((r) => setTimeout(r, 2000));
        document.querySelector('[data-action="retry"]').click();
        report('recovered', Boolean(await until(() => document.querySelector('[data-layout]'), 60000)));
        closeWindow();
      })();`);
      let failing: unknown;
      try {
        failing = await restored.waitForReport('failing', 90_000);
        hs.clearFaults();
        expect(await restored.waitForReport('recovered', 70_000)).toBe(true);
      } finally {
        await restored.kill();
      }
      expect(failing).toEqual({
        path: '/app',
        problem,
        status: 'Your homeserver is not answering. Your session is kept until you sign out.',
        buttons: ['Retry', 'Logout'],
        titleBar: ['Minimize window', 'Maximize/restore window', 'Close window'],
        signedIn: true,
      });
    } finally {
      hs.clearFaults();
    }
  }, 200_000);
});
