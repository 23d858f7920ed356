import { chmodSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchHost, makeHome, type HostHome } from '../../testing/host/host';
import { fakeExecutable, makeUpdateFixtures, startUpdateServer, type UpdateFixtures, type UpdateServer } from '../../testing/host/update-server';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';

// The page of the product front end asks the host to check for and install
// updates; each launch uses its own manifest path on the local HTTPS server.
const PAGE_SCRIPT = `(async () => {
  const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
  const call = (command) => window.__HOST_BRIDGE__.invoke(command).then(
    (value) => ({ ok: true, json: JSON.stringify(value) }),
    (error) => ({ ok: false, error: String(error) }));
  report('check', await call('check_for_updates'));
  report('install', await call('install_update'));
})();`;

type Outcome = { ok: true; json: string } | { ok: false; error: string };

const NOT_AVAILABLE = '{"available":false,"currentVersion":"0.6.0","latestVersion":null}';
const AVAILABLE = '{"available":true,"currentVersion":"0.6.0","latestVersion":"0.7.0"}';

describe('updates driven from the page', () => {
  let xvfb: Xvfb;
  let fixtures: UpdateFixtures;
  let server: UpdateServer;
  let home: HostHome;
  let program: string;
  const old = fakeExecutable('running 0.6.0');
  const release = fakeExecutable('release 0.7.0 '.repeat(5000));

  beforeAll(async () => {
    xvfb = await startXvfb();
    fixtures = await makeUpdateFixtures();
    server = await startUpdateServer(fixtures);
    home = makeHome();
    mkdirSync(join(home.root, 'install'));
    program = join(home.root, 'install', 'vexlorin');
  });
  afterAll(async () => {
    await server?.close();
    await xvfb?.stop();
    await fixtures?.remove();
    home?.remove();
  });

  const manifestPath = (scenario: string) => `/${scenario}/releases/latest/download/latest.json`;
  const publish = (scenario: string, signature: string) => {
    server.set(`/${scenario}/vexlorin`, { status: 200, body: release, type: 'application/octet-stream' });
    server.set(manifestPath(scenario), {
      status: 200,
      type: 'application/json',
      body: JSON.stringify({
        version: 'v0.7.0',
        pub_date: '2026-01-01T00:00:00Z',
        platforms: { 'linux-x86_64-bin': { url: server.url(`/${scenario}/vexlorin`), signature } },
      }),
    });
  };
  const launch = (scenario: string) => {
    writeFileSync(program, old);
    chmodSync(program, 0o750);
    return launchHost({
      binary: 'vexlorin-test-host',
      display: xvfb.display,
      home,
      script: PAGE_SCRIPT,
      env: {
        SSL_CERT_FILE: fixtures.caFile,
        VEXLORIN_TEST_UPDATE_ENDPOINT: server.url(manifestPath(scenario)),
        VEXLORIN_TEST_UPDATER_PUBKEY: fixtures.key.setting,
        VEXLORIN_TEST_UPDATE_TARGET: program,
      },
    });
  };

  test.each([
    {
      name: 'same version',
      scenario: 'current',
      serve: (s: string) => server.set(manifestPath(s), { status: 200, type: 'application/json', body: '{"version":"0.6.0","url":"https://127.0.0.1:9/x","signature":"s"}' }),
      check: { ok: true, json: NOT_AVAILABLE },
      install: { ok: false, error: 'No update is currently available.' },
    },
    {
      name: 'endpoint failing',
      scenario: 'failing',
      serve: (s: string) => server.set(manifestPath(s), { status: 500, body: 'oops', type: 'text/plain' }),
      check: { ok: false, error: 'update endpoint did not respond with a successful status code' },
      install: { ok: false, error: 'update endpoint did not respond with a successful status code' },
    },
    {
      name: 'package signed by another key',
      scenario: 'stranger',
      serve: (s: string) => publish(s, fixtures.stranger.sign(release)),
      check: { ok: true, json: AVAILABLE },
      install: { ok: false, error: expect.stringMatching(/^failed to download and install update: the update was signed with key [0-9A-F]{1,16}, but this program trusts key [0-9A-F]{1,16}$/) },
    },
  ])('$name', async ({ scenario, serve, check, install }) => {
    serve(scenario);
    const host = launch(scenario);
    try {
      expect(await host.waitForReport<Outcome>('check')).toEqual(check);
      expect(await host.waitForReport<Outcome>('install')).toEqual(install);
      expect(readFileSync(program)).toEqual(old);
      expect(host.output()).not.toContain('update installed');
    } finally {
      await host.kill();
    }
  });

  test('a verified package is installed and the program starts again', async () => {
    const scenario = 'verified';
    publish(scenario, fixtures.key.sign(release));
    // Once the package has gone out, the release is the running one.
    server.set(`/${scenario}/vexlorin`, {
      status: 200,
      body: release,
      type: 'application/octet-stream',
      then: () => server.set(manifestPath(scenario), { status: 204 }),
    });
    const host = launch(scenario);
    try {
      expect(await host.waitForReport<Outcome>('check')).toEqual({ ok: true, json: AVAILABLE });
      await host.waitForLine(/^update installed, restarting app$/);
      expect(readFileSync(program)).toEqual(release);
      expect(statSync(program).mode & 0o777).toBe(0o750);
      // The same process runs its own executable again and loads the page anew.
      expect(await host.waitForReport<Outcome>('check')).toEqual({ ok: true, json: NOT_AVAILABLE });
      expect(await host.waitForReport<Outcome>('install')).toEqual({ ok: false, error: 'No update is currently available.' });
      expect(host.proc.exitCode).toBeNull();
      expect(host.output().match(/VEXLORIN-TEST install /g)).toHaveLength(1);
    } finally {
      await host.kill();
    }
  });
});
