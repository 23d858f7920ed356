// The settings page in the desktop host (WebKitGTK under Xvfb): the About
// tab's version and update check against a local release server, the
// diagnostics run and its record copied to the X clipboard, and the voice
// tab on a machine without any media device. The page is opened from the
// mobile layout's settings button: the test script makes the viewport
// count as narrow before the page starts.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { findWindows, waitFor, xdotool } from '../../testing/host/host';
import { makeUpdateFixtures, startUpdateServer, type UpdateFixtures, type UpdateServer } from '../../testing/host/update-server';
import { useHostSession } from '../../testing/host/use-host-session';

describe('settings in the desktop host', () => {
  const session = useHostSession();
  let fixtures: UpdateFixtures;
  let server: UpdateServer;
  let caDir: string;

  beforeAll(async () => {
    fixtures = await makeUpdateFixtures();
    server = await startUpdateServer(fixtures);
    // Both local servers' authorities, in the one file the host trusts.
    caDir = mkdtempSync(join(tmpdir(), 'vexlorin-settings-ca-'));
    writeFileSync(join(caDir, 'ca.pem'), readFileSync(session.hs.ca!.caCertPath, 'utf8') + '\n' + readFileSync(fixtures.caFile, 'utf8'));
  });
  afterAll(async () => {
    await server?.close();
    await fixtures?.remove();
    if (caDir) rmSync(caDir, { recursive: true, force: true });
  });

  test('About shows the host version and checks for updates; diagnostics run and copy; the voice tab without devices stays usable', async () => {
    session.hs.seed.user({ username: 'setter', password: 'Setter-pass-1!' });
    const manifest = '/settings/releases/latest/download/latest.json';
    const release = (version: string) => JSON.stringify({ version, pub_date: '2026-01-01T00:00:00Z', url: server.url('/settings/vexlorin'), signature: 's' });
    // The running version is the latest until the test publishes a newer one.
    server.set(manifest, { status: 200, type: 'application/json', body: release('0.6.0') });

    const host = session.launch({
      page: '/login',
      env: {
        SSL_CERT_FILE: join(caDir, 'ca.pem'),
        VEXLORIN_TEST_UPDATE_ENDPOINT: server.url(manifest),
        VEXLORIN_TEST_UPDATER_PUBKEY: fixtures.key.setting,
      },
      script: `(() => {
        const narrow = '(max-width: 768px)';
        const matchMedia = window.matchMedia.bind(window);
        window.matchMedia = (q) => q === narrow
          ? { matches: true, media: q, onchange: null, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent() { return false; } }
          : matchMedia(q);
        const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
        const until = (what, test, ms = 60000) => new Promise((resolve, reject) => {
          const end = Date.now() + ms;
          const tick = () => { const v = test(); if (v) resolve(v); else if (Date.now() > end) reject('timed out waiting for ' + what); else setTimeout(tick, 50); };
          tick();
        });
        const $ = (s) => document.querySelector(s);
        const text = (s) => $(s)?.textContent ?? null;
        (async () => {
          try {
            if (!sessionStorage.getItem('seeded')) {
              sessionStorage.setItem('seeded', '1');
              localStorage.setItem('vexlorin-settings', JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 }));
              location.reload();
              return;
            }
            await until('the page', () => document.readyState !== 'loading');
            const set = (name, value) => {
              const el = $('input[name="' + name + '"]');
              Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
              el.dispatchEvent(new Event('input', { bubbles: true }));
            };
            await until('the login form', () => $('[data-page="login"] input[name="homeserver"]'));
            set('homeserver', ${JSON.stringify(session.hs.url)});
            set('username', 'setter');
            set('password', 'Setter-pass-1!');
            $('button[type="submit"]').click();
            // This test is about the settings page: a sign-in request lost on a loaded machine is sent once more.
            const signedIn = () => $('[data-layout="mobile"] button[aria-label="Settings"]');
            await until('the sign-in', () => signedIn() || document.body.innerText.includes('fetch failed'));
            if (!signedIn()) {
              console.log('sign-in failed once: ' + document.body.innerText.slice(0, 200));
              $('button[type="submit"]').click();
            }
            (await until('the settings button', signedIn)).click();
            await until('the settings page', () => $('[data-settings-page="embedded"] [data-settings-tab="profile"]'));

            $('[data-tab="voicevideo"]').click();
            await until('the device list', () => $('[data-device-select="audioinput"]'), 20000);
            const voice = { error: text('[data-voice-error]'), options: document.querySelectorAll('[data-device-select] option').length };
            $('[data-refresh-devices]').click();
            await new Promise((r) => setTimeout(r, 1000));
            await until('the list again', () => $('[data-device-select="audioinput"]') && text('[data-voice-error]'), 20000);
            report('voice', { ...voice, again: text('[data-voice-error]') });

            $('[data-tab="about"]').click();
            await until('the version', () => text('[data-app-version]') !== 'v' && $('[data-check-updates]'));
            report('about', { version: text('[data-app-version]'), kind: $('[data-settings-tab="about"]').textContent.includes('Desktop App') });
            const check = async () => {
              await until('the button', () => !$('[data-check-updates]').disabled);
              $('[data-check-updates]').click();
              // A check answered at once may end before the button is seen disabled.
              await until('the check', () => $('[data-check-updates]').disabled, 2000).catch(() => {});
              await until('the answer', () => !$('[data-check-updates]').disabled);
              return { message: text('[data-update-message]'), error: text('[data-update-error]'), install: !!$('[data-install-update]') };
            };
            const first = await check();
            report('first', first);
            // Checks again until the newer release the test publishes shows.
            let second = first;
            for (let i = 0; i < 40 && second.message === first.message; i++) {
              await new Promise((r) => setTimeout(r, 250));
              second = await check();
            }
            report('second', second);

            $('[data-tab="diagnostics"]').click();
            (await until('the diagnostics', () => $('[data-run-diagnostics]'))).click();
            report('run', await until('the run', () => text('[data-diagnostics-text]')));
            const r = $('[data-copy-diagnostics]').getBoundingClientRect();
            report('copyAt', { x: r.left + r.width / 2, y: r.top + r.height / 2 });
            const feedback = await until('the copy', () => text('[data-copy-feedback]'), 30000);
            const area = document.createElement('textarea');
            document.body.append(area);
            area.focus();
            report('copied', feedback);
            const pasted = await until('the paste', () => area.value, 30000);
            report('pasted', pasted);
          } catch (e) {
            report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
          }
        })();
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 170_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const step = <T,>(tag: string) => Promise.race([host.waitForReport<T>(tag, 120_000), failed]);

      const noDevices = "No audio or video devices detected. If you're on WSL2, make sure PulseAudio/PipeWire is running. You can still join voice channels and hear others.";
      expect(await step('voice')).toEqual({ error: noDevices, options: 3, again: noDevices });
      expect(await step('about')).toEqual({ version: 'v0.6.0', kind: true });
      expect(await step('first')).toEqual({ message: "You're up to date with v0.6.0.", error: null, install: false });
      server.set(manifest, { status: 200, type: 'application/json', body: release('0.7.0') });
      expect(await step('second')).toEqual({ message: 'Update available: v0.7.0', error: null, install: true });
      expect(await step('run')).toBe('Update available: current=0.6.0, latest=0.7.0');

      // A real click, so that the page may write the clipboard; then a real paste reads it back.
      const at = await step<{ x: number; y: number }>('copyAt');
      const win = await waitFor(() => findWindows(session.xvfb.display, 'Vexlorin')[0]);
      xdotool(session.xvfb.display, 'mousemove', '--window', win, String(Math.round(at.x)), String(Math.round(at.y)));
      xdotool(session.xvfb.display, 'click', '1');
      expect(await step('copied')).toBe('Diagnostics copied.');
      xdotool(session.xvfb.display, 'windowfocus', '--sync', win);
      xdotool(session.xvfb.display, 'key', 'ctrl+v');
      const record = JSON.parse(await step<string>('pasted')) as Record<string, unknown>;
      expect(Object.keys(record)).toEqual(['timestamp', 'appVersion', 'platform', 'auth', 'roomState', 'matrixClientReady', 'updaterDiagnostics']);
      expect(record).toMatchObject({ appVersion: '0.6.0', auth: { userId: '@setter:localhost', isLoggedIn: true }, matrixClientReady: true });
      const pasted = JSON.stringify(record);
      for (const [token, v] of session.hs.store.tokens) if (v.userId === '@setter:localhost') expect(pasted).not.toContain(token);
    } finally {
      await host.kill();
    }
  });
});
