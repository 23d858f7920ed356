// The devices logged into the account, as the sessions list shows them.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { sessionRows, type ServerDevice } from '../logic/sessions';
import type { SessionDevice } from '../types';
import { getClient } from '@/session';

const failure = { log: 'Failed to fetch devices:', text: () => i18n.t('settings.failedToLoadSessions') };

/** Fails with "Failed to load sessions." whatever the reason. */
export async function loadSessions(): Promise<ActionResult<SessionDevice[]>> {
  const client = getClient();
  if (!client) return failed(failure.text());
  return attempt(failure, async () => {
    const { devices } = await client.getDevices();
    return sessionRows(devices as ServerDevice[], client.getDeviceId());
  });
}
