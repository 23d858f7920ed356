// Getting room keys back from the server-side key backup, and making a new
// recovery key with new secret storage and a new key backup.
import type { MatrixClient } from 'matrix-js-sdk';
import { decodeRecoveryKey, ImportRoomKeyStage, type ImportRoomKeyProgressData } from 'matrix-js-sdk/lib/crypto-api';
import { BackupDecryptionKey } from '@matrix-org/matrix-sdk-crypto-wasm';
import { cacheSecretStorageKey } from '@/session';
import { reloadRoomMessages } from '@/conversation';
import { useRoomStore } from '@/sync';
import { INVALID_KEY_MARK, MISMATCH_MARK, WRONG_SECURITY_KEY_MARK } from './logic/restore-error';

export type Status = (line: string | null) => void;

/** The key bytes of a Security Key or recovery key as typed; blanks anywhere are ignored. */
export function decodeKeyText(text: string): Uint8Array<ArrayBuffer> {
  try {
    return decodeRecoveryKey(text.replace(/\s+/g, ''));
  } catch (err) {
    throw new Error(`${INVALID_KEY_MARK} (${err instanceof Error ? err.message : String(err)}).`, { cause: err });
  }
}

/** The default secret-storage key's id when `key` is that key; null when it is not (or there is none). */
async function secretStorageKeyIdOf(client: MatrixClient, key: Uint8Array<ArrayBuffer>): Promise<string | null> {
  const found = await client.secretStorage.getKey(await client.secretStorage.getDefaultKeyId());
  if (!found) return null;
  const [keyId, info] = found;
  return (await client.secretStorage.checkKey(key, info)) ? keyId : null;
}

export function progressLine(progress: ImportRoomKeyProgressData): string {
  if (progress.stage === ImportRoomKeyStage.Fetch) return 'Fetching backup keys from server...';
  return `Restoring keys... ${progress.successes + progress.failures}/${progress.total}`;
}

/** The common ending: restore every key of the backup, then rebuild the open room. Answers the success line. */
export async function restoreFromBackup(client: MatrixClient, status: Status): Promise<string | null> {
  const crypto = client.getCrypto();
  if (!crypto) return null;
  await crypto.checkKeyBackupAndEnable();
  const result = await crypto.restoreKeyBackup({ progressCallback: (p) => status(progressLine(p)) });
  const line = `Recovered ${result.imported} of ${result.total} keys from backup.`;
  const roomId = useRoomStore.getState().selectedRoomId;
  if (roomId) reloadRoomMessages(client, roomId);
  status(null);
  return line;
}

export async function restoreWithSecurityKey(client: MatrixClient, keyText: string, status: Status): Promise<string | null> {
  const crypto = client.getCrypto();
  if (!crypto) return null;
  const key = decodeKeyText(keyText);
  const keyId = await client.secretStorage.getDefaultKeyId();
  // A key that cannot unlock the storage is refused before the engine tries it.
  if (keyId && !(await secretStorageKeyIdOf(client, key))) throw new Error(`${WRONG_SECURITY_KEY_MARK}.`);
  return restoreUnlocked(client, key, keyId, status);
}

async function restoreUnlocked(client: MatrixClient, key: Uint8Array<ArrayBuffer>, keyId: string | null, status: Status): Promise<string | null> {
  cacheSecretStorageKey(key, keyId);
  await client.getCrypto()!.loadSessionBackupPrivateKeyFromSecretStorage();
  return restoreFromBackup(client, status);
}

function unpadded(b64: string): string {
  return b64.replace(/=+$/, '');
}

function base64(bytes: Uint8Array): string {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}

/**
 * Uses the backup's own key. The recovery key that "create recovery key"
 * shows is the secret-storage key that holds the backup key: such a key
 * unlocks the storage and restores from there. Any other key whose public
 * half is not the backup's is refused before it is stored: storing it would
 * replace this device's good backup key.
 */
export async function restoreWithRecoveryKey(client: MatrixClient, keyText: string, status: Status): Promise<string | null> {
  const crypto = client.getCrypto();
  if (!crypto) return null;
  const key = decodeKeyText(keyText);
  const info = await crypto.getKeyBackupInfo();
  if (!info?.version) throw new Error('No key backup found on this account.');
  const publicKey = (info.auth_data as { public_key?: unknown } | undefined)?.public_key;
  const ours = BackupDecryptionKey.fromBase64(base64(key)).megolmV1PublicKey.publicKeyBase64;
  if (typeof publicKey !== 'string' || unpadded(publicKey) !== unpadded(ours)) {
    const keyId = await secretStorageKeyIdOf(client, key);
    if (keyId) return restoreUnlocked(client, key, keyId, status);
    throw new Error(`The ${MISMATCH_MARK} (version ${info.version}).`);
  }
  await crypto.storeSessionBackupPrivateKey(key, info.version);
  return restoreFromBackup(client, status);
}

export async function restoreWithPassphrase(client: MatrixClient, passphrase: string, status: Status): Promise<string | null> {
  const crypto = client.getCrypto();
  if (!crypto) return null;
  await crypto.restoreKeyBackupWithPassphrase(passphrase);
  return restoreFromBackup(client, status);
}

/** The version of the account's key backup, or null when it has none. */
export async function existingBackupVersion(client: MatrixClient): Promise<string | null> {
  const info = await client.getCrypto()?.getKeyBackupInfo();
  return info?.version ?? null;
}

/** New secret storage and a new key backup under a new recovery key; answers the key as the user writes it down. */
export async function createRecoveryKey(client: MatrixClient, passphrase: string): Promise<string | null> {
  const crypto = client.getCrypto();
  if (!crypto) return null;
  const generated = await crypto.createRecoveryKeyFromPassphrase(passphrase || undefined);
  cacheSecretStorageKey(generated.privateKey, null);
  await crypto.bootstrapSecretStorage({
    setupNewSecretStorage: true,
    setupNewKeyBackup: true,
    createSecretStorageKey: async () => generated,
  });
  const keyId = await client.secretStorage.getDefaultKeyId();
  cacheSecretStorageKey(generated.privateKey, keyId);
  await crypto.checkKeyBackupAndEnable();
  return generated.encodedPrivateKey ?? null;
}
