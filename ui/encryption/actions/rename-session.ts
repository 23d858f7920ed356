// A session's name, seen by the user in every client's sessions list.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { getClient } from '@/session';

const failure = { log: 'Failed to rename device:', text: () => i18n.t('settings.failedToRenameDevice') };

/** Fails with "Failed to rename device." whatever the reason. */
export async function renameSession(deviceId: string, name: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(failure.text());
  return attempt(failure, async () => {
    await client.setDeviceDetails(deviceId, { display_name: name });
  });
}
