// A file the host sends itself from disk: when the host could not send it
// whole as it was dropped (it changed before it went out, became shorter or
// unreadable on the way), the upload fails with a text in the interface
// language; any other failure of the send keeps its own text. Nothing is
// posted either way.
import { afterEach, beforeAll, describe, expect, test } from 'vitest';
import { createClient } from 'matrix-js-sdk';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { createHostFetch } from '@/shell/host/host-fetch';
import { HostFile } from '@/shell/host/host-file';
import { FakeHost } from '../../testing/fixtures/fake-host';
import { uploadAndPost } from './uploads';

beforeAll(() => {
  initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false });
});

afterEach(() => FakeHost.uninstall());

// The host's HTTP plugin, whose send of the dropped file fails with `sendError`
// and whose record of it then fails with `record`.
function hostFailingTheSend(sendError: string, record: { error: string; code: string }) {
  const host = new FakeHost()
    .on('plugin:http|upload_file', () => ({ rid: 7, upload: 3 }))
    .fail({ command: 'plugin:http|fetch_send', error: sendError })
    .fail({ command: 'plugin:http|upload_file_record', ...record })
    .install();
  const client = createClient({ baseUrl: 'https://hs.example', accessToken: 't', userId: '@ann:hs.example', fetchFn: createHostFetch(host) });
  const file = new HostFile('report.pdf', 'application/pdf', 8, 'handle-1', '/__dropped/handle-1');
  return { host, client, file };
}

describe('a dropped file the host sends itself', () => {
  test.each([
    ['en', 'The file changed while it was being sent, so it was not sent.'],
    ['de', 'Die Datei hat sich beim Senden geändert und wurde deshalb nicht gesendet.'],
  ])('cut short while it was sent: the failure says so (%s)', async (language, text) => {
    await i18n.changeLanguage(language);
    const reason = 'the file became shorter while it was sent';
    const { host, client, file } = hostFailingTheSend(reason, { error: reason, code: 'unavailable' });
    await expect(uploadAndPost(client, '!room:hs.example', file)).rejects.toThrow(new Error(text));
    // Nothing was posted.
    expect(host.calls.map((c) => c.command)).toEqual(['plugin:http|upload_file', 'plugin:http|fetch_send', 'plugin:http|upload_file_record']);
  });

  test('changed since it was dropped: the host does not start the send, and the failure says so', async () => {
    await i18n.changeLanguage('en');
    const host = new FakeHost()
      .fail({ command: 'plugin:http|upload_file', error: 'the file changed since it was chosen', code: 'unavailable' })
      .install();
    const client = createClient({ baseUrl: 'https://hs.example', accessToken: 't', userId: '@ann:hs.example', fetchFn: createHostFetch(host) });
    const file = new HostFile('report.pdf', 'application/pdf', 8, 'handle-1', '/__dropped/handle-1');
    await expect(uploadAndPost(client, '!room:hs.example', file)).rejects.toThrow(
      new Error('The file changed while it was being sent, so it was not sent.'),
    );
    expect(host.calls.map((c) => c.command)).toEqual(['plugin:http|upload_file']);
  });

  test('a send that failed for another reason keeps its own text', async () => {
    await i18n.changeLanguage('en');
    const { host, client, file } = hostFailingTheSend('Connection refused', { error: 'the upload was stopped', code: 'failed' });
    await expect(uploadAndPost(client, '!room:hs.example', file)).rejects.toThrow(/Connection refused/);
    expect(host.calls.map((c) => c.command)).not.toContain('plugin:http|fetch');
  });
});
