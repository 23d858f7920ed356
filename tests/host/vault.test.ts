import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from 'vitest';
import { useDisplayAndHome } from '../../testing/host/display-and-home';
import { launchHost, type HostHome } from '../../testing/host/host';
import type { Xvfb } from '../../testing/host/xvfb';

// Every vault operation from the page of the real window, the way the
// credential vault uses them. `steps` runs in the page with `vault(command,
// args)` and `path`, and returns what the test should see.
async function inPage(xvfb: Xvfb, home: HostHome, steps: string): Promise<Record<string, unknown>> {
  const host = launchHost({
    binary: 'vexlorin-fixture-host',
    display: xvfb.display,
    home,
    page: '/blank.html',
    script: `(async () => {
      const path = ${JSON.stringify(join(home.dataDir, 'vault.hold'))};
      const vault = (command, args) => window.__HOST_BRIDGE__.invoke('plugin:vault|' + command, args);
      const outcome = (promise) => promise.then((value) => ({ ok: value instanceof Uint8Array ? Array.from(value) : value }),
                                                (error) => ({ error: String(error) }));
      const utf8 = (text) => new TextEncoder().encode(text);
      let report;
      try {
        report = await (async () => { ${steps} })();
      } catch (error) {
        report = { failed: String(error) };
      }
      console.log('VEXLORIN-TEST vault ' + JSON.stringify(report));
    })();`,
  });
  try {
    return await host.waitForReport('vault', 60_000);
  } finally {
    await host.kill();
  }
}

let xvfb: Xvfb;
let home: HostHome;
useDisplayAndHome((x, h) => ((xvfb = x), (home = h)));

test('the page opens a vault, writes and saves concurrently, and reads every value back byte-exact', async () => {
  const first = await inPage(
    xvfb,
    home,
    `
    const client = 'vexlorin-auth';
    const at = (key) => ({ snapshotPath: path, client, key });
    const report = {};
    report.initialize = await outcome(vault('initialize', { snapshotPath: path, password: 'host-password' }));
    report.loadMissing = await outcome(vault('load_client', { snapshotPath: path, client }));
    report.create = await outcome(vault('create_client', { snapshotPath: path, client }));
    // Two secrets set at once, each a write followed by its own save.
    const setSecret = async (key, value) => {
      await vault('save_store_record', { ...at(key), value });
      await vault('save', { snapshotPath: path });
    };
    await Promise.all([
      setSecret('matrix.accessToken', utf8('syt_dG9rZW4_secret')),
      setSecret('matrix.deviceId', utf8('DEVICEÄ1')),
      setSecret('bytes', [0, 255, 128, 195, 40]),
      setSecret('empty', new Uint8Array(0)),
    ]);
    report.get = {};
    for (const key of ['matrix.accessToken', 'matrix.deviceId', 'bytes', 'empty', 'absent']) {
      report.get[key] = await outcome(vault('get_store_record', at(key)));
    }
    report.removeAbsent = await outcome(vault('remove_store_record', at('absent')));
    report.badValue = await outcome(vault('save_store_record', { ...at('x'), value: [256] }));
    report.outside = await outcome(vault('initialize', { snapshotPath: '/tmp/vault.hold', password: 'host-password' }));
    report.destroy = await outcome(vault('destroy', { snapshotPath: path }));
    report.afterDestroy = await outcome(vault('get_store_record', at('matrix.deviceId')));
    report.wrongPassword = await outcome(vault('initialize', { snapshotPath: path, password: 'other' }));
    return report;
    `,
  );
  const closed = `no vault is open at ${join(home.dataDir, 'vault.hold')}; initialize it first`;
  expect(first).toEqual({
    initialize: { ok: null },
    loadMissing: { error: 'the vault has no client named "vexlorin-auth"' },
    create: { ok: null },
    get: {
      'matrix.accessToken': { ok: [...Buffer.from('syt_dG9rZW4_secret')] },
      'matrix.deviceId': { ok: [...Buffer.from('DEVICEÄ1')] },
      bytes: { ok: [0, 255, 128, 195, 40] },
      empty: { ok: [] },
      absent: { ok: null },
    },
    removeAbsent: { ok: null },
    badValue: { error: 'argument `value`: invalid byte in binary value' },
    outside: {
      error: 'the vault path must name a file directly inside the app-local data directory: /tmp/vault.hold',
    },
    destroy: { ok: null },
    afterDestroy: { error: closed },
    wrongPassword: { error: 'the vault could not be opened: wrong password, or the file is damaged' },
  });

  // On disk: the vault, its salt, no temporary file, and no secret in the clear.
  const names = readdirSync(home.dataDir).filter((n) => n === 'salt.txt' || n.includes('vault'));
  expect(names.sort()).toEqual(['salt.txt', 'vault.hold']);
  expect(readFileSync(join(home.dataDir, 'salt.txt')).length).toBe(32);
  const file = readFileSync(join(home.dataDir, 'vault.hold'));
  expect(file.includes(Buffer.from('syt_dG9rZW4'))).toBe(false);

  // The next start opens the same file with the same password.
  const second = await inPage(
    xvfb,
    home,
    `
    await vault('initialize', { snapshotPath: path, password: 'host-password' });
    await vault('load_client', { snapshotPath: path, client: 'vexlorin-auth' });
    const token = await vault('get_store_record', { snapshotPath: path, client: 'vexlorin-auth', key: 'matrix.accessToken' });
    await vault('remove_store_record', { snapshotPath: path, client: 'vexlorin-auth', key: 'matrix.accessToken' });
    await vault('save', { snapshotPath: path });
    // Opening an open path again reads the file again.
    await vault('initialize', { snapshotPath: path, password: 'host-password' });
    const removed = await vault('get_store_record', { snapshotPath: path, client: 'vexlorin-auth', key: 'matrix.accessToken' });
    return { token: new TextDecoder().decode(token), removed };
    `,
  );
  expect(second).toEqual({ token: 'syt_dG9rZW4_secret', removed: null });
  expect(existsSync(join(home.dataDir, 'vault.hold'))).toBe(true);
});
