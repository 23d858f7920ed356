// What a failed key-backup restore shows.

export const MISMATCH_MARK = 'key backup on server does not match the decryption key';
export const NO_BACKUP_MARK = 'No key backup found';

export function describeRestoreError(err: unknown, fallback: string): string {
  const message = err instanceof Error ? err.message : fallback;
  if (message.includes(MISMATCH_MARK)) {
    return 'This key does not match your current backup. Use your Security Key (SSSS), backup passphrase, or verify with an existing device.';
  }
  if (message.includes(NO_BACKUP_MARK)) return 'No encrypted key backup is configured on this account yet.';
  return message || fallback;
}
