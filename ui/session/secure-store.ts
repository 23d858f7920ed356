// The credential vault: the session's secrets (access token, device id and
// the key of the encryption engine's store) in the host's encrypted vault
// file. Outside the host, while the vault cannot be opened, and when the
// desktop keyring gives no password for a new vault, they are held in memory
// for the life of the page.

import { callHost, HostError, invokeHost, isHost } from '../shell/host/host-bridge';
import { rekeyPathFor, vaultPathFor } from './logic/vault-path';
import { useVaultNoticeStore } from './vault-notice';

export const VAULT_CLIENT = 'vexlorin-auth';

export const SECRET_KEYS = {
  accessToken: 'matrix.accessToken',
  deviceId: 'matrix.deviceId',
  storeKey: 'matrix.storeKey',
} as const;

const SESSION_RECORDS = [SECRET_KEYS.accessToken, SECRET_KEYS.deviceId, SECRET_KEYS.storeKey];

// Marks a re-keyed vault beside the old one as complete (all records written
// and read back); only such a file may replace the old one.
const REKEY_COMPLETE = 'vault.rekeyComplete';

const FALLBACK_PASSWORD: string = __VAULT_FALLBACK_PASSWORD__;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The record store of the vault client, as the secret operations use it.
export interface VaultRecords {
  readonly path: string;
  get(key: string): Promise<Uint8Array | null>;
  put(key: string, value: Uint8Array): Promise<void>;
  remove(key: string): Promise<void>;
}

const memorySecrets = new Map<string, string>();
let opening: Promise<VaultRecords | null> | null = null;
let lastFailure: Error | null = null;

// ---- host vault operations ----

const vault = {
  initialize: (snapshotPath: string, password: string) => callHost('plugin:vault|initialize', { snapshotPath, password }),
  loadClient: (snapshotPath: string) => callHost('plugin:vault|load_client', { snapshotPath, client: VAULT_CLIENT }),
  createClient: (snapshotPath: string) => callHost('plugin:vault|create_client', { snapshotPath, client: VAULT_CLIENT }),
  get: (snapshotPath: string, key: string) => callHost('plugin:vault|get_store_record', { snapshotPath, client: VAULT_CLIENT, key }),
  put: (snapshotPath: string, key: string, value: Uint8Array) =>
    callHost('plugin:vault|save_store_record', { snapshotPath, client: VAULT_CLIENT, key, value }),
  remove: (snapshotPath: string, key: string) => callHost('plugin:vault|remove_store_record', { snapshotPath, client: VAULT_CLIENT, key }),
  save: (snapshotPath: string) => callHost('plugin:vault|save', { snapshotPath }),
  destroy: (snapshotPath: string) => callHost('plugin:vault|destroy', { snapshotPath }),
};

// The app-local data directory (the XDG data directory joined with the
// application identifier), as the host resolves it.
async function resolveAppLocalDataDir(): Promise<string> {
  const dir = await callHost('plugin:path|resolve_directory', { directory: 'AppLocalData' });
  if (dir.length === 0) throw new Error('host gave no app-local data directory');
  return dir;
}

const fileExists = (path: string) => callHost('plugin:fs|exists', { path });
const removeFile = (path: string) => callHost('plugin:fs|remove', { path });

async function loadOrCreateClient(path: string): Promise<void> {
  try {
    await vault.loadClient(path);
  } catch {
    await vault.createClient(path);
  }
}

function recordsOf(path: string): VaultRecords {
  return {
    path,
    get: (key) => vault.get(path, key),
    put: async (key, value) => {
      await vault.put(path, key, value);
      await vault.save(path);
    },
    remove: async (key) => {
      await vault.remove(path, key);
      await vault.save(path);
    },
  };
}

// ---- password ----

export async function loadVaultPassword(): Promise<string> {
  const answer = await invokeHost('get_vault_password');
  if (answer.ok) return answer.value.length > 0 ? answer.value : FALLBACK_PASSWORD;
  // A failed call is worth a warning; an answer that is not a text is not.
  if (answer.kind !== 'bad-reply') console.warn('secureStore: get_vault_password unavailable, using fallback password:', new HostError(answer));
  return FALLBACK_PASSWORD;
}

// ---- opening ----

// The vault client's record store, or null in memory mode. One opening runs
// at a time and is shared by every caller; a failed opening is forgotten so
// that the next call tries again. Memory mode for want of a keyring password
// is not a failure: it holds for the rest of the page, as in a browser.
export function openSecureStore(): Promise<VaultRecords | null> {
  if (!isHost()) return Promise.resolve(null);
  if (!opening) {
    const attempt: Promise<VaultRecords | null> = openVault().then(
      (records) => {
        lastFailure = null;
        return records;
      },
      (err: unknown) => {
        console.warn('secureStore: vault init failed, falling back to memory:', err);
        lastFailure = err instanceof Error ? err : new Error(String(err));
        if (opening === attempt) opening = null;
        return null;
      },
    );
    opening = attempt;
  }
  return opening;
}

/**
 * Whether the session's secrets, and with them everything the session syncs,
 * stay in memory: always in a browser, and in the desktop app while no vault
 * is open (no keyring).
 */
export async function keepsSessionInMemory(): Promise<boolean> {
  return (await openSecureStore()) === null;
}

// Why the last opening of the vault failed, or null when it opened (or was
// never tried). Lets the session restore tell "the vault is locked" from
// "nobody is signed in".
export function vaultFailure(): Error | null {
  return lastFailure;
}

async function openVault(): Promise<VaultRecords | null> {
  const path = vaultPathFor(await resolveAppLocalDataDir());
  const password = await loadVaultPassword();
  // Without a password from the desktop keyring only a vault written with the
  // fallback password before is opened: a new one would keep the secrets
  // under a password anyone can read. The page runs in memory mode instead.
  if (password === FALLBACK_PASSWORD && !(await existsOrFalse(path))) {
    useVaultNoticeStore.getState().announceMemoryOnly();
    return null;
  }
  if (password !== FALLBACK_PASSWORD && (await existsOrFalse(rekeyPathFor(path)))) {
    await finishInterruptedRekey(path, password);
  }
  try {
    await vault.initialize(path, password);
  } catch (err) {
    if (password === FALLBACK_PASSWORD || !(await existsOrFalse(path))) throw err;
    await migrateLegacyVault(path, password);
  }
  await loadOrCreateClient(path);
  return recordsOf(path);
}

async function existsOrFalse(path: string): Promise<boolean> {
  try {
    return await fileExists(path);
  } catch {
    return false;
  }
}

// ---- re-keying a vault written with the fallback password ----

type RecordSet = Map<string, Uint8Array>;

async function readRecords(path: string, keys: readonly string[]): Promise<RecordSet> {
  const out: RecordSet = new Map();
  for (const key of keys) {
    const value = await vault.get(path, key);
    if (value) out.set(key, value);
  }
  return out;
}

async function writeRecords(path: string, records: RecordSet): Promise<void> {
  for (const [key, value] of records) await vault.put(path, key, value);
  await vault.save(path);
}

function sameBytes(a: Uint8Array | null, b: Uint8Array): boolean {
  return a !== null && a.length === b.length && a.every((x, i) => x === b[i]);
}

async function verifyRecords(path: string, expected: RecordSet): Promise<void> {
  for (const [key, value] of expected) {
    const read = await vault.get(path, key);
    if (sameBytes(read, value)) continue;
    if (key === SECRET_KEYS.accessToken && read === null) {
      throw new Error('secureStore: re-key verification failed (accessToken missing after migration)');
    }
    throw new Error(`secureStore: re-key verification failed (${key} differs after migration)`);
  }
}

// Writes the records into a fresh vault at `path` with `password`, replacing
// whatever file is there, and reads them back. Leaves the vault open.
async function writeFreshVault(path: string, password: string, records: RecordSet): Promise<void> {
  if (await existsOrFalse(path)) await removeFile(path);
  await vault.initialize(path, password);
  await vault.createClient(path);
  await writeRecords(path, records);
  await verifyRecords(path, records);
}

async function closeQuietly(path: string): Promise<void> {
  try {
    await vault.destroy(path);
  } catch {
    // nothing open at that path
  }
}

// Re-keys the vault at `path` from the fallback password to the host's
// password. The new vault is first written beside the old one and read back;
// the old file is replaced only then, so a failure at any step leaves the
// records readable in one of the two files (see finishInterruptedRekey).
// Leaves the re-keyed vault open at `path`.
export async function migrateLegacyVault(path: string, hostPassword: string): Promise<VaultRecords> {
  await vault.initialize(path, FALLBACK_PASSWORD);
  await loadOrCreateClient(path);
  const records = await readRecords(path, SESSION_RECORDS);
  await vault.destroy(path);

  const side = rekeyPathFor(path);
  try {
    const marked: RecordSet = new Map(records).set(REKEY_COMPLETE, Uint8Array.of(1));
    await writeFreshVault(side, hostPassword, marked);
  } finally {
    await closeQuietly(side);
  }
  await replaceWithRekeyed(path, side, hostPassword, records);
  console.info('secureStore: migrated legacy vault to keychain-backed password');
  return recordsOf(path);
}

async function replaceWithRekeyed(path: string, side: string, password: string, records: RecordSet): Promise<void> {
  await writeFreshVault(path, password, records);
  try {
    await removeFile(side);
  } catch (err) {
    // The next opening sees that the vault at `path` is complete and removes it then.
    console.warn('secureStore: could not remove the re-keyed copy:', err);
  }
}

// A re-keyed copy beside the vault means an earlier re-key stopped part-way.
// A complete copy whose vault has not been replaced yet is moved into place;
// an incomplete copy (the old file was never touched then) is removed.
async function finishInterruptedRekey(path: string, password: string): Promise<void> {
  const side = rekeyPathFor(path);
  let records: RecordSet | null = null;
  try {
    await vault.initialize(side, password);
    await vault.loadClient(side);
    const found = await readRecords(side, [...SESSION_RECORDS, REKEY_COMPLETE]);
    if (found.has(REKEY_COMPLETE)) {
      found.delete(REKEY_COMPLETE);
      records = found;
    }
  } catch {
    records = null;
  } finally {
    await closeQuietly(side);
  }
  if (records && !(await holdsSession(path, password, records))) {
    try {
      await replaceWithRekeyed(path, side, password, records);
    } finally {
      await closeQuietly(path);
    }
    console.info('secureStore: migrated legacy vault to keychain-backed password');
    return;
  }
  await removeFile(side);
}

// Whether the vault at `path` already opens with `password` and holds the
// session of the re-keyed copy (or a newer one).
async function holdsSession(path: string, password: string, copy: RecordSet): Promise<boolean> {
  try {
    await vault.initialize(path, password);
    await vault.loadClient(path);
    return !copy.has(SECRET_KEYS.accessToken) || (await vault.get(path, SECRET_KEYS.accessToken)) !== null;
  } catch {
    return false;
  } finally {
    await closeQuietly(path);
  }
}

// ---- secrets ----

export async function setSecret(key: string, value: string): Promise<void> {
  const store = await openSecureStore();
  if (!store) {
    memorySecrets.set(key, value);
    return;
  }
  await store.put(key, encoder.encode(value));
}

export async function getSecret(key: string): Promise<string | null> {
  const store = await openSecureStore();
  if (!store) return memorySecrets.get(key) ?? null;
  const bytes = await store.get(key);
  return bytes === null ? null : decoder.decode(bytes);
}

export async function removeSecret(key: string): Promise<void> {
  const store = await openSecureStore();
  if (!store) {
    memorySecrets.delete(key);
    return;
  }
  await store.remove(key);
}

// Removes every record of the session; fails if any removal fails.
export async function clearSecrets(): Promise<void> {
  await Promise.all(SESSION_RECORDS.map((key) => removeSecret(key)));
}
