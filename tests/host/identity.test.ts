// The identity-verification tab in the desktop host (WebKitGTK under Xvfb):
// a front end built with the address of the project's stand-in service (on a
// port chosen at run time), served by the testing host with the page policy
// that a build with that address compiles in. The tab talks to the service
// through the web view's own fetch; without the service's origin in the
// policy the web view refuses the requests. An image of another site sets a
// cookie that no later load carries.
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchHost, modesNotOwnerOnly, type HostHome } from '../../testing/host/host';
import { packFrontEnd, type PackedFrontEnd } from '../../testing/host/packed-front-end';
import { homeWithBus, type SessionBus } from '../../testing/host/secret-service';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';
import { startHomeserver, type StartedHomeserver } from '../../testing/homeserver/index';
import { startIdentityService, type IdentityService } from '../../testing/identity-service/identity-service';
import { createTestCa, type TestCa } from '../../testing/tls/test-ca';

const ORIGIN = 'vexlorin://localhost';
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

// The page script's helpers: reports on standard output and a polling wait.
const helpers = `
  const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
  const until = (what, test, ms = 60000) => new Promise((resolve, reject) => {
    const end = Date.now() + ms;
    const tick = () => { const v = test(); if (v) resolve(v); else if (Date.now() > end) reject('timed out waiting for ' + what); else setTimeout(tick, 50); };
    tick();
  });
  const $ = (s) => document.querySelector(s);
  const text = (s) => $(s)?.textContent ?? null;
  // The mobile layout, whose settings button opens the settings page.
  const narrow = '(max-width: 768px)';
  const matchMedia = window.matchMedia.bind(window);
  window.matchMedia = (q) => q === narrow
    ? { matches: true, media: q, onchange: null, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent() { return false; } }
    : matchMedia(q);
  const signIn = async (username, password) => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('vexlorin-settings', JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 }));
      location.reload();
      return false;
    }
    const set = (name, value) => {
      const el = $('input[name="' + name + '"]');
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    await until('the login form', () => $('[data-page="login"] input[name="homeserver"]'));
    set('homeserver', HOMESERVER);
    set('username', username);
    set('password', password);
    $('button[type="submit"]').click();
    return true;
  };
  // Closes the window as the title bar's close button does: the web view's storage is written before the host ends.
  // Shows an image of the other site and waits for its load.
  const pixel = (n) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(true);
    img.onerror = () => resolve(false);
    img.src = TRACKER + '/pixel.png?' + n;
    document.body.append(img);
  });
  const closeWindow = () => window.__HOST_BRIDGE__.invoke('plugin:window|close', { label: 'main' });
  const openTab = async () => {
    (await until('the settings button', () => $('[data-layout="mobile"] button[aria-label="Settings"]'))).click();
    (await until('the settings page', () => $('[data-settings-page="embedded"] [data-tab="verification"]'))).click();
  };
`;

describe('identity verification in the desktop host', () => {
  let xvfb: Xvfb;
  let hs: StartedHomeserver;
  let service: IdentityService;
  let packed: PackedFrontEnd;
  // Another site whose images set a cookie (on localhost; the service is on 127.0.0.1).
  let trackerCa: TestCa;
  let tracker: Server;
  let trackerUrl: string;
  const trackerCookies: string[] = [];

  beforeAll(async () => {
    trackerCa = await createTestCa();
    tracker = createServer({ key: trackerCa.key, cert: trackerCa.cert }, (req, res) => {
      trackerCookies.push(req.headers.cookie ?? '');
      res.writeHead(200, {
        'content-type': 'image/png',
        'cache-control': 'no-store',
        'set-cookie': 'tracker_id=t1; Path=/; Max-Age=86400; Secure; SameSite=None',
      });
      res.end(Buffer.from(PNG, 'base64'));
    });
    await new Promise<void>((resolve) => tracker.listen(0, '127.0.0.1', resolve));
    trackerUrl = `https://localhost:${(tracker.address() as AddressInfo).port}`;
    service = await startIdentityService();
    service.allowOrigin(ORIGIN);
    [xvfb, hs, packed] = await Promise.all([
      startXvfb(),
      startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 }),
      packFrontEnd({ VEXLORIN_IDENTITY_SERVICE_URL: service.url }),
    ]);
  }, 120_000);
  afterAll(async () => {
    await xvfb?.stop();
    await hs?.stop();
    await service?.stop();
    packed?.remove();
    tracker?.close();
    await trackerCa?.cleanup();
  });

  /**
   * Runs the testing host in `session` with `script` in its page until it has reported `tags`; with `closes`,
   * until the script has closed the window too. A first run starts on the login page.
   */
  async function runHost(
    session: { home: HostHome; bus: SessionBus },
    script: string,
    opts: { policy: boolean; tags: string[]; page?: string; closes?: boolean },
  ): Promise<unknown[]> {
    const { policy, tags } = opts;
    const host = launchHost({
      binary: 'vexlorin-test-host',
      display: xvfb.display,
      home: session.home,
      page: opts.page ?? '/login',
      env: {
        ...session.bus.env,
        SSL_CERT_FILE: hs.ca!.caCertPath,
        VEXLORIN_TEST_ASSET_LIBRARY: packed.library,
        // The policy a build with the service's address compiles in; without it, the product's own.
        VEXLORIN_TEST_IDENTITY_SERVICE_URL: policy ? service.url : undefined,
        VEXLORIN_TEST_TRUST_CERT: trackerCa.certPath,
        VEXLORIN_TEST_TRUST_HOST: 'localhost',
      },
      script: `(() => { const HOMESERVER = ${JSON.stringify(hs.url)}; const TRACKER = ${JSON.stringify(trackerUrl)};${helpers}
        (async () => { try {${script}} catch (e) { report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300)); } })(); })();`,
    });
    try {
      const failed = host.waitForReport('failed', 120_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const reports: unknown[] = [];
      for (const tag of tags) reports.push(await Promise.race([host.waitForReport(tag, 110_000), failed]));
      if (opts.closes) expect((await host.exited()).code).toBe(0);
      return reports;
    } finally {
      await host.kill();
    }
  }

  test('the tab shows the service’s answers and submits, with the page’s origin and the service’s cookie, also after a restart', async () => {
    const session = await homeWithBus();
    const user = hs.seed.user({ username: 'verifier', password: 'Verifier-pass-1!' });
    const path = `/api/verification/status/${encodeURIComponent(user.userId)}`;
    // The first answer sets the service's cookie (kept for a day); the page sends it back from then on.
    service.script(
      'status',
      { body: { isVerified: true, logoUrl: null, pendingRequest: null }, headers: { 'Set-Cookie': 'verify_session=c00kie; Path=/; Max-Age=86400' } },
      { body: { isVerified: false, logoUrl: null, pendingRequest: null } },
    );
    service.script('submit', () => ({ body: { id: 'r2', pin: '900417', pinExpiresAt: new Date(Date.now() + 300_000).toISOString() } }));
    const before = service.requests.length;
    const reports = await runHost(
      session,
      `
      if (!(await signIn('verifier', 'Verifier-pass-1!'))) return;
      await openTab();
      report('verified', await until('the verified screen', () => text('[data-verification-screen="verified"]')));
      // Leaving the tab and coming back asks again: now the form.
      $('[data-tab="profile"]').click();
      await until('the profile tab', () => $('[data-settings-tab="profile"]'));
      $('[data-tab="verification"]').click();
      await until('the form', () => $('[data-verification-screen="form"]'));
      const bytes = Uint8Array.fromBase64(${JSON.stringify(PNG)});
      for (const [field, name] of [['id', 'ausweis.png'], ['secret', 'secret.png']]) {
        const files = new DataTransfer();
        files.items.add(new File([bytes], name, { type: 'image/png' }));
        const input = $('[data-photo-input="' + field + '"]');
        input.files = files.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      }
      (await until('the submit button', () => !$('[data-verification-submit]').disabled && $('[data-verification-submit]'))).click();
      await until('the pending screen', () => $('[data-verification-screen="pending"] [data-pin]'));
      report('pending', { pin: text('[data-pin]'), title: text('[data-verification-screen="pending"]').includes('Anfrage ausstehend') });
      // The other site's image sets its cookie; a second one a moment later.
      const first = await pixel(1);
      await new Promise((r) => setTimeout(r, 1000));
      report('tracked', [first, await pixel(2)]);
      setTimeout(closeWindow, 500);
      `,
      { policy: true, tags: ['verified', 'pending', 'tracked'], closes: true },
    ).catch(async (e: unknown) => {
      await session.remove();
      throw e;
    });
    expect(reports[0]).toMatch(/✓ Verifiziert/);
    expect(reports[0]).toContain('verifier');
    expect(reports[1]).toEqual({ pin: '900417', title: true });
    expect(reports[2]).toEqual([true, true]);
    // After a signed-in run, everything the program and its web view wrote
    // (cookie and HSTS stores, local storage, IndexedDB, caches, the vault,
    // the HTTP client's jar) is the user's alone.
    expect(modesNotOwnerOnly(session.home.root, ['data/com.vexlorin.desktop', 'cache/com.vexlorin.desktop'])).toEqual([]);
    // The staff check may come in between, whenever the signed-in page asks.
    const requests = service.requests
      .slice(before)
      .filter((r) => r.operation !== 'check')
      .map(({ operation, rawPath, cookie, origin, fields }) => ({ operation, rawPath, cookie, origin, fields }));

    // The host again, its session restored: the service's cookie was kept.
    service.script('status', { body: { isVerified: true, logoUrl: null, pendingRequest: null } });
    const restarted = service.requests.length;
    try {
      const again = await runHost(
        session,
        `await openTab(); report('verified', await until('the verified screen', () => text('[data-verification-screen="verified"]')));
        report('tracked', await pixel(3));`,
        { policy: true, tags: ['verified', 'tracked'], page: '/' },
      );
      expect(again[0]).toMatch(/✓ Verifiziert/);
      expect(again[1]).toBe(true);
    } finally {
      await session.remove();
    }
    expect(service.requests.slice(restarted).filter((r) => r.operation === 'status').map((r) => r.cookie)).toEqual(['verify_session=c00kie']);
    // The other site's cookie was never kept: neither its later image nor the one after the restart carried it.
    expect(trackerCookies).toEqual(['', '', '']);
    expect(requests).toEqual([
      { operation: 'status', rawPath: path, cookie: '', origin: ORIGIN, fields: [] },
      { operation: 'status', rawPath: path, cookie: 'verify_session=c00kie', origin: ORIGIN, fields: [] },
      {
        operation: 'submit',
        rawPath: '/api/verification',
        cookie: 'verify_session=c00kie',
        origin: ORIGIN,
        fields: [
          { name: 'matrixId', fileName: null, value: user.userId },
          { name: 'idPhoto', fileName: 'ausweis.png', value: 70 },
          { name: 'secretPhoto', fileName: 'secret.png', value: 70 },
        ],
      },
    ]);
  });

  test('without the service’s origin in the page policy the web view refuses its requests', async () => {
    hs.seed.user({ username: 'refused', password: 'Refused-pass-1!' });
    const session = await homeWithBus();
    service.script('status', { body: { isVerified: true, logoUrl: null, pendingRequest: null } });
    const before = service.requests.length;
    const reports = await runHost(
      session,
      `
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
      if (!(await signIn('refused', 'Refused-pass-1!'))) return;
      await openTab();
      // The request fails: the tab stops loading and stays usable.
      await until('the form', () => $('[data-verification-screen="form"]') && !$('[data-verification-loading]'));
      await until('the refusal', () => violations.some((v) => v.includes('/status/')));
      report('screen', { verified: !!$('[data-verification-screen="verified"]'), violations });
      `,
      { policy: false, tags: ['screen'] },
    ).finally(() => session.remove());
    // The status request, and the staff check if the page asked already.
    const { verified, violations } = reports[0] as { verified: boolean; violations: string[] };
    expect(verified).toBe(false);
    expect(violations).toContain(`connect-src ${service.url}/api/verification/status/%40refused%3Alocalhost`);
    for (const v of violations) expect(v).toMatch(new RegExp(`^connect-src ${service.url}/api/verification/`));
    expect(service.requests.length).toBe(before);
  });
});
