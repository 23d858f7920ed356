import { afterEach, beforeEach, describe, expect, test, vi, type MockInstance } from 'vitest';
import { FakeHost } from '../../testing/fixtures/fake-host';
import { rekeyPathFor, vaultPathFor } from './logic/vault-path';

const FALLBACK = 'tarq7bue//quillmarsh//w3//pin-ledger';
const HOST_PW = 'f'.repeat(64);
const bytes = (s: string) => new TextEncoder().encode(s);

type SecureStore = typeof import('./secure-store');
async function freshStore(): Promise<SecureStore> {
  vi.resetModules();
  return import('./secure-store');
}

let warn: MockInstance<(...args: unknown[]) => void>;
let info: MockInstance<(...args: unknown[]) => void>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  info = vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  FakeHost.uninstall();
  vi.restoreAllMocks();
});

const warnings = (prefix: string) => warn.mock.calls.filter((c) => String(c[0]).startsWith(prefix));

test.each([
  ['/data/com.vexlorin.desktop', '/data/com.vexlorin.desktop/vault.hold'],
  ['/data/com.vexlorin.desktop//', '/data/com.vexlorin.desktop/vault.hold'],
  ['C:\\data\\app\\', 'C:\\data\\app/vault.hold'],
  ['/data/app/\\/', '/data/app/vault.hold'],
])('vault path of %j is %j', (dir, path) => {
  expect(vaultPathFor(dir)).toBe(path);
});

test('the fallback password is the build setting, with the 36-character default', async () => {
  const { vaultFallbackPassword } = await import('../../vite/build-settings');
  expect(vaultFallbackPassword({})).toBe(FALLBACK);
  expect(FALLBACK).toHaveLength(36);
  expect(vaultFallbackPassword({ VEXLORIN_VAULT_FALLBACK_PASSWORD: 'other' })).toBe('other');
  expect(() => vaultFallbackPassword({ VEXLORIN_VAULT_FALLBACK_PASSWORD: '' })).toThrow();
});

describe('memory mode', () => {
  test('outside the host secrets live in memory only and nothing is logged', async () => {
    const s = await freshStore();
    await s.setSecret('matrix.accessToken', 'tok');
    expect(await s.getSecret('matrix.accessToken')).toBe('tok');
    await s.clearSecrets();
    expect(await s.getSecret('matrix.accessToken')).toBeNull();
    expect(await s.openSecureStore()).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    // a new page (module instance) starts empty
    await s.setSecret('matrix.deviceId', 'DEV');
    expect(await (await freshStore()).getSecret('matrix.deviceId')).toBeNull();
  });

  test('parallel reads while the vault cannot be opened share one opening, log once, and the next call retries', async () => {
    const host = new FakeHost().install();
    host.writeVault(host.vaultPath, 'some-other-password', { 'matrix.accessToken': bytes('tok') });
    host.vaultPassword = () => '';
    const s = await freshStore();
    const [a, b] = await Promise.all([s.getSecret('matrix.accessToken'), s.getSecret('matrix.deviceId')]);
    expect([a, b]).toEqual([null, null]);
    expect(host.count('plugin:vault|initialize')).toBe(1);
    expect(warnings('secureStore: vault init failed, falling back to memory:')).toHaveLength(1);
    expect(s.vaultFailure()?.message).toMatch(/invalid password/);

    // written in memory mode, then the vault opens: reads come from the vault
    await s.setSecret('matrix.deviceId', 'in-memory');
    host.vaultPassword = () => 'some-other-password';
    expect(await s.getSecret('matrix.accessToken')).toBe('tok');
    expect(await s.getSecret('matrix.deviceId')).toBeNull();
    expect(s.vaultFailure()).toBeNull();
    expect(host.count('get_vault_password')).toBe(3);
  });
});

describe('without a password from the desktop keyring', () => {
  test.each([
    ['no Secret Service answers', () => Promise.reject('keyring get failed: The name org.freedesktop.secrets was not provided')],
    ['the collection stays locked', () => Promise.reject('keyring set failed: Cannot create an item in a locked collection')],
    ['the keyring does not answer in time', () => Promise.reject('keyring get failed: the Secret Service did not answer within 10 seconds')],
    ['the stored password is empty', () => ''],
  ])('%s: no vault is written, secrets stay in memory for the page, and the page is told once', async (_name, answer) => {
    const host = new FakeHost().install();
    host.vaultPassword = answer;
    const s = await freshStore();
    const { useVaultNoticeStore } = await import('./vault-notice');
    expect(useVaultNoticeStore.getState().memoryOnly).toBe(false);

    await Promise.all([s.setSecret('matrix.accessToken', 'tok'), s.setSecret('matrix.deviceId', 'DEV')]);
    expect(await s.getSecret('matrix.accessToken')).toBe('tok');
    await s.removeSecret('matrix.deviceId');
    expect(await s.getSecret('matrix.deviceId')).toBeNull();

    // Nothing written under the fallback password, not even an empty vault.
    expect(host.files.size).toBe(0);
    expect(host.count('plugin:vault|initialize')).toBe(0);
    expect(host.count('plugin:vault|save')).toBe(0);
    // Memory mode is the page's state, not a failure to retry or report.
    expect(s.vaultFailure()).toBeNull();
    expect(await s.openSecureStore()).toBeNull();
    expect(host.count('get_vault_password')).toBe(1);
    expect(warnings('secureStore: vault init failed')).toHaveLength(0);
    expect(useVaultNoticeStore.getState().memoryOnly).toBe(true);
  });

  test('the notice stays away while the keyring gives a password, or a legacy vault opens', async () => {
    const host = new FakeHost().install();
    host.vaultPassword = () => HOST_PW;
    let s = await freshStore();
    await s.setSecret('matrix.accessToken', 'tok');
    expect((await import('./vault-notice')).useVaultNoticeStore.getState().memoryOnly).toBe(false);

    const legacy = new FakeHost().install();
    legacy.vaultPassword = () => '';
    legacy.writeVault(legacy.vaultPath, FALLBACK, { 'matrix.accessToken': bytes('old') });
    s = await freshStore();
    expect(await s.getSecret('matrix.accessToken')).toBe('old');
    expect((await import('./vault-notice')).useVaultNoticeStore.getState().memoryOnly).toBe(false);
  });
});

describe('opening the vault', () => {
  test('one opening serves every caller; first start creates the file and the client', async () => {
    const host = new FakeHost().install();
    host.vaultPassword = () => HOST_PW;
    const s = await freshStore();
    await Promise.all([s.setSecret('matrix.accessToken', 'tok-ä'), s.setSecret('matrix.deviceId', 'DEV')]);
    expect(host.count('get_vault_password')).toBe(1);
    expect(host.count('plugin:vault|initialize')).toBe(1);
    expect(host.count('plugin:vault|create_client')).toBe(1);
    expect(host.calls.find((c) => c.command === 'plugin:vault|initialize')?.args).toEqual({ snapshotPath: host.vaultPath, password: HOST_PW });
    expect(host.readVault(host.vaultPath, HOST_PW, 'matrix.accessToken')).toEqual(bytes('tok-ä'));
    expect(await s.getSecret('matrix.accessToken')).toBe('tok-ä');
    // every write is followed by its own save
    expect(host.count('plugin:vault|save')).toBe(2);
  });

  test.each([
    ['the command fails', () => Promise.reject('keyring get failed: locked'), true],
    ['the answer is empty', () => '', false],
    ['the answer is not a string', () => 42, false],
  ])('the fallback password is used when %s', async (_name, answer, logged) => {
    const host = new FakeHost().install();
    host.vaultPassword = answer;
    const s = await freshStore();
    expect(await s.loadVaultPassword()).toBe(FALLBACK);
    const lines = warnings('secureStore: get_vault_password unavailable, using fallback password:');
    expect(lines).toHaveLength(logged ? 1 : 0);
    if (logged) expect(String(lines[0][1])).toBe('Error: keyring get failed: locked');
  });

  test('a legacy file while the host still gives no password opens directly, without migration', async () => {
    const host = new FakeHost().install();
    host.vaultPassword = () => '';
    host.writeVault(host.vaultPath, FALLBACK, { 'matrix.accessToken': bytes('tok') });
    const s = await freshStore();
    expect(await s.getSecret('matrix.accessToken')).toBe('tok');
    expect(host.count('plugin:fs|remove')).toBe(0);
    expect(info).not.toHaveBeenCalled();
  });
});

describe('re-keying a legacy vault', () => {
  const token = Uint8Array.of(0x74, 0xc3, 0xb6, 0x6b, 0x00, 0xff);
  const device = bytes('DEVICEID');

  function legacyHost(): FakeHost {
    const host = new FakeHost().install();
    host.vaultPassword = () => HOST_PW;
    host.writeVault(host.vaultPath, FALLBACK, { 'matrix.accessToken': token, 'matrix.deviceId': device });
    return host;
  }

  test('keeps both records byte-exact, logs once, and later starts open directly', async () => {
    const host = legacyHost();
    const s = await freshStore();
    expect(await s.getSecret('matrix.deviceId')).toBe('DEVICEID');
    expect(host.readVault(host.vaultPath, HOST_PW, 'matrix.accessToken')).toEqual(token);
    expect(host.readVault(host.vaultPath, HOST_PW, 'matrix.deviceId')).toEqual(device);
    expect(host.files.has(rekeyPathFor(host.vaultPath))).toBe(false);
    expect(info.mock.calls.map((c) => c[0])).toEqual(['secureStore: migrated legacy vault to keychain-backed password']);

    const again = await freshStore();
    host.calls.length = 0;
    expect(await again.getSecret('matrix.deviceId')).toBe('DEVICEID');
    expect(host.count('plugin:vault|initialize')).toBe(1);
    expect(info).toHaveBeenCalledTimes(1);
  });

  // Every step of the re-key can fail; afterwards the session must still be
  // readable at the next opening, with the same bytes.
  const side = (a: Record<string, unknown>) => String(a.snapshotPath ?? a.path).endsWith('.rekey');
  const main = (a: Record<string, unknown>) => !side(a);
  type Step = (host: FakeHost) => Parameters<FakeHost['fail']>[0];
  const steps: [string, Step][] = [
    ['initialize of the copy', () => ({ command: 'plugin:vault|initialize', when: side })],
    ['saving the copy', () => ({ command: 'plugin:vault|save', when: side })],
    ['reading back the copy', () => ({ command: 'plugin:vault|get_store_record', when: side })],
    ['removing the old file', () => ({ command: 'plugin:fs|remove', when: main })],
    ['initialize of the new vault', (host) => ({ command: 'plugin:vault|initialize', when: (a) => main(a) && !host.files.has(host.vaultPath) })],
    ['writing the new vault', () => ({ command: 'plugin:vault|save_store_record', when: main })],
    ['saving the new vault', () => ({ command: 'plugin:vault|save', when: main })],
    ['removing the copy', () => ({ command: 'plugin:fs|remove', when: side })],
  ];
  test.each(steps)('a failure at %s loses nothing', async (_name, step) => {
    const host = legacyHost();
    host.fail({ ...step(host), times: 1 });
    const s = await freshStore();
    await s.getSecret('matrix.accessToken');
    expect(host.faults).toBe(0);

    const next = await freshStore();
    expect(await next.getSecret('matrix.accessToken')).toBe(new TextDecoder().decode(token));
    expect(host.readVault(host.vaultPath, HOST_PW, 'matrix.accessToken')).toEqual(token);
    expect(host.readVault(host.vaultPath, HOST_PW, 'matrix.deviceId')).toEqual(device);
    expect(host.files.has(rekeyPathFor(host.vaultPath))).toBe(false);
  });

  test('a copy that was never completed is removed and the old file re-keyed again', async () => {
    const host = legacyHost();
    host.writeVault(rekeyPathFor(host.vaultPath), HOST_PW, { 'matrix.accessToken': bytes('stale') });
    const s = await freshStore();
    expect(await s.getSecret('matrix.accessToken')).toBe(new TextDecoder().decode(token));
    expect(host.files.has(rekeyPathFor(host.vaultPath))).toBe(false);
  });

  test('a read-back that misses the token fails the opening with the verification text', async () => {
    const host = legacyHost();
    host.on('plugin:vault|get_store_record', (a) => {
      const file = host.open.get(String(a.snapshotPath));
      if (side(a) && a.key === 'matrix.accessToken') return null;
      return file?.clients.get(String(a.client))?.get(String(a.key)) ?? null;
    });
    const s = await freshStore();
    expect(await s.getSecret('matrix.accessToken')).toBeNull();
    expect(String(warnings('secureStore: vault init failed')[0][1])).toContain(
      'secureStore: re-key verification failed (accessToken missing after migration)',
    );
    expect(host.readVault(host.vaultPath, FALLBACK, 'matrix.accessToken')).toEqual(token);
  });
});
