import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchHost, makeHome, type HostHome } from './support/host';
import { startSessionBus, type SessionBus } from './support/secret-service';
import { startXvfb, type Xvfb } from './support/xvfb';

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

      expect(items(bus)).toEqual([
        {
          label: 'credential-vault@com.vexlorin.desktop:default (vexlorin-secret-store v0.6.0)',
          secret: password,
          'attribute.application': 'vexlorin-secret-store',
          'attribute.service': 'com.vexlorin.desktop',
          'attribute.target': 'default',
          'attribute.username': 'credential-vault',
          // The item type of the Secret Service, mirrored by gnome-keyring as "xdg:schema".
          schema: 'org.freedesktop.Secret.Generic',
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
