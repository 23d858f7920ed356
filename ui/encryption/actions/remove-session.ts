// Signs another session out, confirmed with the account password.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { removalError } from '../logic/sessions';
import { getClient } from '@/session';

function failureText(err: unknown): string {
  const shown = removalError(err);
  return 'key' in shown ? i18n.t(shown.key) : shown.text;
}

/**
 * Removes the device with the password as typed (not trimmed). Fails with
 * "Incorrect password.", the re-authentication text when the server wants
 * another kind of authentication, the server's own error, else "Failed to
 * remove device.".
 */
export async function removeSession(deviceId: string, password: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(i18n.t('settings.failedToRemoveDevice'));
  const userId = client.getUserId();
  return attempt({ log: 'Failed to remove device:', text: failureText }, async () => {
    await client.deleteDevice(deviceId, {
      type: 'm.login.password',
      ...(userId ? { identifier: { type: 'm.id.user', user: userId } } : {}),
      password,
    });
  });
}
