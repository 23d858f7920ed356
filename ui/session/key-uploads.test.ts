import { expect, test, vi } from 'vitest';
import { oneKeyUploadAtATime } from './key-uploads';

const HS = 'https://hs.example';
const UPLOAD = `${HS}/_matrix/client/v3/keys/upload`;

/** A fetch whose answers the test gives request by request (named by body); `sent` lists the bodies sent, in order. */
function server() {
  const sent: string[] = [];
  const answers = new Map<string, (r: Response | Error) => void>();
  const fetchFn = vi.fn((_input: RequestInfo | URL, init?: RequestInit) => {
    const name = String(init?.body);
    sent.push(name);
    return new Promise<Response>((resolve, reject) => answers.set(name, (r) => (r instanceof Error ? reject(r) : resolve(r))));
  }) as unknown as typeof fetch;
  const answer = (name: string, r: Response | Error = new Response('{}')) => answers.get(name)!(r);
  return { fetchFn, sent, answer };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

test('a key upload of the device waits until the earlier one is answered, even when that one failed; other requests go at once', async () => {
  const { fetchFn, sent, answer } = server();
  const f = oneKeyUploadAtATime(fetchFn, '@me:hs', 'DEV');
  const first = f(UPLOAD, { method: 'POST', body: 'upload 1' });
  const second = f(new URL(UPLOAD), { method: 'POST', body: 'upload 2' });
  const third = f(UPLOAD, { method: 'POST', body: 'upload 3' });
  const query = f(`${HS}/_matrix/client/v3/keys/query`, { method: 'POST', body: 'query' });
  const other = oneKeyUploadAtATime(fetchFn, '@me:hs', 'OTHER')(UPLOAD, { method: 'POST', body: 'other device' });
  await tick();
  expect([...sent].sort()).toEqual(['other device', 'query', 'upload 1']);

  answer('upload 1', new TypeError('Failed to fetch'));
  await expect(first).rejects.toThrow('Failed to fetch');
  await tick();
  expect(sent).toHaveLength(4);
  expect(sent.at(-1)).toBe('upload 2');
  answer('upload 2');
  expect((await second).status).toBe(200);
  await tick();
  expect(sent.at(-1)).toBe('upload 3');
  for (const name of ['upload 3', 'query', 'other device']) answer(name);
  expect((await Promise.all([third, query, other])).map((r) => r.status)).toEqual([200, 200, 200]);
});

test('an upload aborted while it waits is never sent, and the next one still waits for the earlier', async () => {
  const { fetchFn, sent, answer } = server();
  const f = oneKeyUploadAtATime(fetchFn, '@me:hs', 'DEV2');
  const first = f(UPLOAD, { method: 'POST', body: 'upload 1' });
  const abort = new AbortController();
  const dropped = f(UPLOAD, { method: 'POST', body: 'upload 2', signal: abort.signal });
  const next = f(UPLOAD, { method: 'POST', body: 'upload 3' });
  abort.abort(new DOMException('gave up', 'AbortError'));
  await expect(dropped).rejects.toThrow('gave up');
  await tick();
  expect(sent).toEqual(['upload 1']);
  answer('upload 1');
  await first;
  await tick();
  expect(sent).toEqual(['upload 1', 'upload 3']);
  answer('upload 3');
  expect((await next).status).toBe(200);
});
