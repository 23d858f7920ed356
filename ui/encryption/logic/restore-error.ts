// What a failed key-backup restore shows.

export const MISMATCH_MARK = 'key backup on server does not match the decryption key';
export const NO_BACKUP_MARK = 'No key backup found';
/** The engine's words when the passphrase field finds no backup at all. */
const NO_BACKUP_INFO_MARK = 'No backup info available';
/** The engine's words for a backup whose key was not made from a passphrase. */
const NO_PASSPHRASE_MARK = 'Salt and/or iterations not found';
/** A key text that does not decode (bad characters, prefix, length or parity). */
export const INVALID_KEY_MARK = 'The key text is not a valid key';
/** A well-formed Security Key that is not the account's secret-storage key. */
export const WRONG_SECURITY_KEY_MARK = 'The Security Key does not unlock secret storage';

export function describeRestoreError(err: unknown, fallback: string, t: (key: string) => string): string {
  const message = err instanceof Error ? err.message : fallback;
  if (message.includes(MISMATCH_MARK)) {
    return 'This key does not match your current backup. Use your Security Key (SSSS), backup passphrase, or verify with an existing device.';
  }
  if (message.includes(NO_BACKUP_MARK) || message.includes(NO_BACKUP_INFO_MARK)) return 'No encrypted key backup is configured on this account yet.';
  if (message.includes(NO_PASSPHRASE_MARK)) return t('errors.backupWithoutPassphrase');
  if (message.includes(INVALID_KEY_MARK)) return t('errors.invalidRecoveryKey');
  // The engine's words for a secret that the given key does not decrypt.
  if (message.includes(WRONG_SECURITY_KEY_MARK) || /\bbad MAC\b/i.test(message)) return t('errors.wrongSecurityKey');
  return message || fallback;
}
