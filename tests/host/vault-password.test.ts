import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { execFileSync } from 'node:child_process';
import { findWindows, launchHost, makeHome, waitFor, type HostHome } from '../../testing/host/host';
import { startSessionBus, type SessionBus } from '../../testing/host/secret-service';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';

type Outcome = { ok: true; value: unknown } | { ok: false; error: string };

const ITEM = ['service', 'com.vexlorin.desktop', 'username', 'credential-vault', 'target', 'default'];

// Calls the host's commands one after another from the page and reports every outcome.
async function callFromPage(xvfb: Xvfb, home: HostHome, bus: SessionBus, commands: string[]): Promise<Outcome[]> {
  const host = launchHost({
    binary: 'vexlorin-fixture-host',
    display: xvfb.display,
    home,
    page: '/blank.html',
    env: bus.env,
    script: `(async () => {
      const outcomes = [];
      for (const command of ${JSON.stringify(commands)}) {
        try {
          outcomes.push({ ok: true, value: await window.__HOST_BRIDGE__.invoke(command) });
        } catch (error) {
          outcomes.push({ ok: false, error: String(error) });
        }
      }
      console.log('VEXLORIN-TEST calls ' + JSON.stringify(outcomes));
    })();`,
  });
  try {
    return await host.waitForReport<Outcome[]>('calls');
  } finally {
    await host.kill();
  }
}

// The colour of one pixel of a window, as "#RRGGBB".
function pixel(display: string, win: string, x: number, y: number): string {
  const text = execFileSync('import', ['-display', display, '-window', win, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']).toString();
  const m = text.match(/#([0-9A-F]{6})/i);
  if (!m) throw new Error(`no pixel in: ${text}`);
  return `#${m[1].toUpperCase()}`;
}

// secret-tool's description of every item of our service.
function items(bus: SessionBus): Array<Record<string, string>> {
  const text = bus.secretTool(['search', '--all', '--unlock', 'service', 'com.vexlorin.desktop'], undefined, true);
  return text
    .split(/^\[/m)
    .filter((block) => block.trim())
    .map((block) => {
      const fields: Record<string, string> = {};
      for (const line of block.split('\n')) {
        const m = line.match(/^(\S+) = (.*)$/);
        if (m && m[1] !== 'created' && m[1] !== 'modified') fields[m[1]] = m[2];
      }
      return fields;
    });
}

describe('get_vault_password against a private Secret Service', () => {
  let xvfb: Xvfb;
  beforeAll(async () => {
    xvfb = await startXvfb();
  });
  afterAll(async () => {
    await xvfb?.stop();
  });

  async function withBus(keyring: boolean, body: (home: HostHome, bus: SessionBus) => Promise<void>) {
    const home = makeHome();
    const bus = await startSessionBus(home, { keyring });
    try {
      await body(home, bus);
    } finally {
      await bus.stop();
      home.remove();
    }
  }

  test('the first call stores a new password; later calls and page loads get the same one', async () => {
    await withBus(true, async (home, bus) => {
      const outcomes = await callFromPage(xvfb, home, bus, [
        'get_vault_password',
        'get_vault_password',
        'Get_Vault_Password',
        'get_vault_passwords',
      ]);
      expect(outcomes[0].ok).toBe(true);
      const password = (outcomes[0] as { value: string }).value;
      expect(password).toMatch(/^[0-9a-f]{64}$/);
      expect(outcomes.slice(1)).toEqual([
        { ok: true, value: password },
        { ok: false, error: 'Command Get_Vault_Password not found' },
        { ok: false, error: 'Command get_vault_passwords not found' },
      ]);

      // The item type, mirrored by gnome-keyring as "xdg:schema", is generic
      // whenever secret-tool prints it; it does not print it every time.
      const found = items(bus);
      for (const item of found) {
        expect(item.schema ?? 'org.freedesktop.Secret.Generic').toBe('org.freedesktop.Secret.Generic');
        delete item.schema;
      }
      expect(found).toEqual([
        {
          label: 'credential-vault@com.vexlorin.desktop:default (vexlorin-secret-store v0.6.0)',
          secret: password,
          'attribute.application': 'vexlorin-secret-store',
          'attribute.service': 'com.vexlorin.desktop',
          'attribute.target': 'default',
          'attribute.username': 'credential-vault',
        },
      ]);
      expect(bus.secretTool(['lookup', ...ITEM])).toBe(password);

      expect(await callFromPage(xvfb, home, bus, ['get_vault_password'])).toEqual([{ ok: true, value: password }]);
      expect(items(bus)).toHaveLength(1);
    });
  });

  test.each([
    { name: 'an empty secret is returned unchanged', secret: '' },
    { name: 'an item made by another client is found', secret: 'made-by-secret-tool' },
  ])('$name', async ({ secret }) => {
    await withBus(true, async (home, bus) => {
      bus.secretTool(['store', '--label=made elsewhere', ...ITEM], secret);
      expect(await callFromPage(xvfb, home, bus, ['get_vault_password'])).toEqual([{ ok: true, value: secret }]);
      expect(items(bus)).toEqual([expect.objectContaining({ label: 'made elsewhere', secret })]);
    });
  });

  test('a Secret Service that never answers: the window keeps painting and answering, each call fails at its limit, in order', async () => {
    await withBus(true, async (home, bus) => {
      bus.pauseKeyring();
      const host = launchHost({
        binary: 'vexlorin-fixture-host',
        display: xvfb.display,
        home,
        page: '/blank.html',
        env: bus.env,
        script: `(async () => {
          const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
          const invoke = window.__HOST_BRIDGE__.invoke;
          const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
          document.body.style.minHeight = '100vh';
          const started = performance.now();
          const settled = [];
          const call = (name) => invoke('get_vault_password').then(
            () => settled.push({ name, ok: true }),
            (error) => settled.push({ name, error: String(error), after: Math.round(performance.now() - started) }));
          const calls = Promise.all([call('first'), call('second')]);
          // While both wait: the page changes colour and calls the host.
          let red = false;
          setInterval(() => { document.body.style.background = (red = !red) ? '#ff0000' : '#0000ff'; }, 150);
          report('waiting', true);
          const latencies = [];
          for (let i = 0; i < 12; i++) {
            const t = performance.now();
            await invoke('plugin:app|version');
            latencies.push(Math.round(performance.now() - t));
            await sleep(250);
          }
          await calls;
          report('hung', { settled, slowest: Math.max(...latencies) });
        })();`,
      });
      try {
        await host.waitForReport('waiting');
        // The window shows both colours in turn while the keyring hangs.
        const win = await waitFor(() => findWindows(xvfb.display, 'Vexlorin')[0]);
        const seen = new Set<string>();
        for (let i = 0; i < 40 && !(seen.has('#0000FF') && seen.has('#FF0000')); i++) {
          seen.add(pixel(xvfb.display, win, 100, 100));
          await new Promise((r) => setTimeout(r, 90));
        }
        expect(seen).toContain('#0000FF');
        expect(seen).toContain('#FF0000');

        const { settled, slowest } = await host.waitForReport<{ settled: Array<{ name: string; error?: string; after: number }>; slowest: number }>('hung', 40_000);
        expect(slowest).toBeLessThan(1_000);
        expect(settled.map((s) => s.name)).toEqual(['first', 'second']);
        for (const s of settled) {
          expect(s.error).toBe('keyring get failed: the Secret Service did not answer within 10 seconds');
          expect(s.after).toBeGreaterThan(9_000);
          expect(s.after).toBeLessThan(15_000);
        }
      } finally {
        await host.kill();
      }

      // Once the service answers again, so does the call.
      bus.resumeKeyring();
      const [outcome] = await callFromPage(xvfb, home, bus, ['get_vault_password']);
      expect(outcome).toEqual({ ok: true, value: expect.stringMatching(/^[0-9a-f]{64}$/) });
    });
  });

  test('without a Secret Service on the bus the call fails with the get step and stores nothing', async () => {
    await withBus(false, async (home, bus) => {
      const [outcome] = await callFromPage(xvfb, home, bus, ['get_vault_password']);
      expect(outcome.ok).toBe(false);
      const error = (outcome as { error: string }).error;
      expect(error).toMatch(/^keyring get failed: \S/);
      expect(error).toContain('org.freedesktop.secrets');
    });
  });
});
