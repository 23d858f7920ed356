// Uploading and posting one file against the test homeserver: what the server
// refuses fails the file with the server's own error and posts nothing; the
// same file tried again is posted once; a rate-limited post waits and is
// posted once.
import { beforeAll, expect, test } from 'vitest';
import { createClient, type MatrixClient } from 'matrix-js-sdk';
import { useHomeserver as homeserverForThisFile } from '../../testing/homeserver/vitest';
import { uploadAndPost } from './uploads';

// The server's real limit (50 MiB) is below ours (100 MiB).
const hs = homeserverForThisFile({ uploadSizeLimit: 50 * 1024 * 1024 });
let client: MatrixClient;
let room: string;
// Upload requests the client made, refused ones included.
let uploadCalls = 0;

beforeAll(() => {
  const ann = hs().seed.user({ username: 'ann' });
  room = hs().seed.room({ creator: ann.userId, name: 'Files', preset: 'public_chat' });
  const fetchFn: typeof fetch = (input, init) => {
    if (String(input instanceof Request ? input.url : input).includes('/upload')) uploadCalls++;
    return fetch(input, init);
  };
  client = createClient({ baseUrl: hs().url, accessToken: ann.accessToken, userId: ann.userId, deviceId: ann.deviceId, fetchFn });
});

/** The bodies of the file messages the server holds for the room, oldest first. */
async function postedNames(): Promise<string[]> {
  const res = await fetch(`${hs().url}/_matrix/client/v3/rooms/${encodeURIComponent(room)}/messages?dir=b&limit=100`, {
    headers: { Authorization: `Bearer ${client.getAccessToken()}` },
  });
  const { chunk } = (await res.json()) as { chunk: { type: string; content: { msgtype?: string; body?: string } }[] };
  return chunk
    .filter((e) => e.type === 'm.room.message' && e.content.msgtype === 'm.file')
    .map((e) => e.content.body!)
    .reverse();
}

const file = (name: string, size: number) => new File([new Uint8Array(size).fill(1)], name, { type: 'application/octet-stream' });

test.each([
  {
    what: 'a 60 MiB file above the server limit',
    name: 'sixty.bin',
    size: 60 * 1024 * 1024,
    fault: undefined,
    failure: { httpStatus: 413, errcode: 'M_TOO_LARGE', message: /too large/i },
  },
  {
    what: 'an upload answered 500',
    name: 'five-hundred.bin',
    size: 2048,
    fault: { status: 500 },
    failure: { httpStatus: 500, errcode: 'M_UNKNOWN', message: /./ },
  },
  {
    what: 'an upload whose connection drops',
    name: 'dropped.bin',
    size: 2048,
    fault: { drop: true },
    failure: { name: 'ConnectionError', message: /./ },
  },
])(
  "$what fails with a clear error and posts nothing, and is not retried behind the user's back",
  async ({ name, size, fault, failure }) => {
    const before = uploadCalls;
    if (fault) hs().fault({ method: 'POST', path: '/_matrix/media/v3/upload', times: 1, ...fault });
    const f = file(name, size);
    const err = (await uploadAndPost(client, room, f).then(
      () => null,
      (e: unknown) => e,
    )) as (Error & { httpStatus?: number; errcode?: string }) | null;
    expect(err).toBeInstanceOf(Error);
    const { message, ...rest } = failure;
    expect(err).toMatchObject(rest);
    expect(err!.message).toMatch(message);
    // Uploads are not retried behind the user's back.
    expect(uploadCalls - before).toBe(1);
    expect(await postedNames()).not.toContain(name);

    if (failure.httpStatus === 413) return; // the server's limit holds however often it is tried
    await uploadAndPost(client, room, f);
    expect((await postedNames()).filter((n) => n === name)).toEqual([name]);
  },
  60_000,
);

test('the media config tells the server limit', async () => {
  const res = await fetch(`${hs().url}/_matrix/media/v3/config`, { headers: { Authorization: `Bearer ${client.getAccessToken()}` } });
  expect(await res.json()).toEqual({ 'm.upload.size': 50 * 1024 * 1024 });
});

test('a post answered 429 waits the time the server asks and is posted once; a post rate-limited past the retries fails with nothing posted', async () => {
  const sends = () => hs().requests.filter((r) => r.method === 'PUT' && r.path.includes('/send/m.room.message/'));
  const before = sends().length;
  hs().rateLimit({ method: 'PUT', path: `/_matrix/client/v3/rooms/${room}/send/m.room.message/*`, retryAfterMs: 300, times: 1 });
  const started = Date.now();
  await uploadAndPost(client, room, file('limited.bin', 64));
  expect(Date.now() - started).toBeGreaterThanOrEqual(300);
  const tries = sends().slice(before);
  expect(tries.map((r) => r.status)).toEqual([429, 200]);
  // The same transaction: a retry can never post it twice.
  expect(tries[0].path).toBe(tries[1].path);
  expect((await postedNames()).filter((n) => n === 'limited.bin')).toEqual(['limited.bin']);

  hs().rateLimit({ method: 'PUT', path: `/_matrix/client/v3/rooms/${room}/send/m.room.message/*`, retryAfterMs: 20, times: 20 });
  await expect(uploadAndPost(client, room, file('never.bin', 64))).rejects.toMatchObject({ errcode: 'M_LIMIT_EXCEEDED' });
  hs().clearFaults();
  expect(await postedNames()).not.toContain('never.bin');
}, 60_000);
