// A further position of a running live-location share, posted as a location
// message to the share's room through the outbox.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { outboxSendMessage, sendFailureText } from '../outbox';
import { getClient } from '@/session';

const failure = { log: '[Location] Failed to send update:', text: (err: unknown) => sendFailureText(err) };

/** Fails with the server's reason, else the error's message, else "Failed to send message". */
export async function sendLocationUpdate(roomId: string, geoUri: string, label: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(sendFailureText(new Error('Not logged in')));
  return attempt(failure, async () => {
    await outboxSendMessage(client, roomId, { msgtype: 'm.location', body: label, geo_uri: geoUri });
  });
}
