import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { startHomeserver, type StartedHomeserver } from './index';
import { apiClient } from './api-client';
import { spawnHomeserver, type SpawnedHomeserver } from './spawn';

describe('faults and the request log (in-process)', () => {
  let hs: StartedHomeserver;
  beforeAll(async () => {
    hs = await startHomeserver();
  });
  afterAll(() => hs.stop());

  test('N failures then success, status and body, rate limit, delay and a dropped connection', async () => {
    const u = hs.seed.user({ username: 'nia' });
    const api = apiClient(hs.url, u.accessToken);
    const path = '/_matrix/client/v3/account/whoami';

    hs.fault({ method: 'GET', path, status: 502, body: { errcode: 'M_UNKNOWN', error: 'bad gateway' }, times: 2 });
    const statuses = [];
    for (let i = 0; i < 3; i += 1) statuses.push((await api.get(path)).status);
    expect(statuses).toEqual([502, 502, 200]);

    hs.rateLimit({ path: '/_matrix/client/v3/rooms/*/send/**', retryAfterMs: 1500 });
    const roomId = hs.seed.room({ creator: 'nia' });
    const send = `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t1`;
    const limited = await api.put(send, { msgtype: 'm.text', body: 'x' });
    expect(limited.status).toBe(429);
    expect(limited.body).toEqual({ errcode: 'M_LIMIT_EXCEEDED', error: 'Too Many Requests', retry_after_ms: 1500 });
    expect(limited.headers.get('retry-after')).toBe('2');
    expect((await api.put(send, { msgtype: 'm.text', body: 'x' })).status).toBe(200);

    const slow = hs.fault({ path, delayMs: 300, times: 1 });
    const t0 = Date.now();
    expect((await api.get(path)).status).toBe(200);
    expect(Date.now() - t0).toBeGreaterThanOrEqual(280);
    hs.removeFault(slow);

    hs.fault({ path, drop: true, times: 1 });
    await expect(api.get(path)).rejects.toThrow();
    expect((await api.get(path)).status).toBe(200);

    // The log holds the exact payloads, with room ids decoded in the path.
    const logged = hs.requestsTo('PUT', `/_matrix/client/v3/rooms/${roomId}/send/m.room.message/*`);
    expect(logged.map((r) => [r.status, r.body])).toEqual([
      [429, { msgtype: 'm.text', body: 'x' }],
      [200, { msgtype: 'm.text', body: 'x' }],
    ]);
    expect(logged[1].userId).toBe(u.userId);
  });
});

describe('a deferred request', () => {
  let hs: StartedHomeserver;
  beforeAll(async () => {
    hs = await startHomeserver();
  });
  afterAll(() => hs.stop());

  test('is answered at once and carried out later: a to-device message reaches its recipient late', async () => {
    const from = hs.seed.user({ username: 'sender' });
    const to = hs.seed.user({ username: 'recipient' });
    const sender = apiClient(hs.url, from.accessToken);
    const recipient = apiClient(hs.url, to.accessToken);
    const inbox = async () => {
      const res = await recipient.get('/_matrix/client/v3/sync?timeout=0');
      return ((res.body as { to_device?: { events?: unknown[] } }).to_device?.events ?? []).length;
    };
    hs.fault({ method: 'PUT', path: '/_matrix/client/v3/sendToDevice/**', deferMs: 600, times: 1 });
    const t0 = Date.now();
    const sent = await sender.put('/_matrix/client/v3/sendToDevice/m.test/t1', { messages: { [to.userId]: { [to.deviceId]: { hello: 1 } } } });
    expect([sent.status, sent.body]).toEqual([200, {}]);
    expect(Date.now() - t0).toBeLessThan(400);
    expect(await inbox()).toBe(0);
    await new Promise((r) => setTimeout(r, 800));
    expect(await inbox()).toBe(1);
  });
});

describe('held requests', () => {
  let hs: StartedHomeserver;
  beforeAll(async () => {
    hs = await startHomeserver();
  });
  afterAll(() => hs.stop());

  test('wait until their fault is released: the test chooses which of two is carried out first', async () => {
    const u = hs.seed.user({ username: 'hana' });
    const api = apiClient(hs.url, u.accessToken);
    const address = `/_matrix/client/v3/profile/${encodeURIComponent(u.userId)}/displayname`;
    const path = `/_matrix/client/v3/profile/${u.userId}/displayname`;
    const first = hs.fault({ method: 'PUT', path, hold: true, times: 1 });
    const second = hs.fault({ method: 'PUT', path, hold: true, times: 1 });
    const early = api.put(address, { displayname: 'early' });
    await vi.waitFor(() => expect(hs.requestsTo('PUT', path)).toHaveLength(1));
    const late = api.put(address, { displayname: 'late' });
    await vi.waitFor(() => expect(hs.requestsTo('PUT', path)).toHaveLength(2));
    expect(hs.requestsTo('PUT', path).map((r) => r.status)).toEqual([undefined, undefined]);

    hs.releaseFault(second);
    expect((await late).status).toBe(200);
    expect(hs.requestsTo('PUT', path).map((r) => r.status)).toEqual([undefined, 200]);
    hs.releaseFault(first);
    expect((await early).status).toBe(200);
    expect((await api.get(address)).body).toEqual({ displayname: 'early' });
    // Released faults hold nothing more; clearing lets go of anything still held.
    expect((await api.put(address, { displayname: 'free' })).status).toBe(200);
    hs.fault({ method: 'PUT', path, hold: true });
    const stuck = api.put(address, { displayname: 'stuck' });
    await vi.waitFor(() => expect(hs.requestsTo('PUT', path)).toHaveLength(4));
    hs.clearFaults();
    expect((await stuck).status).toBe(200);
  });
});

describe('standalone process over HTTPS', () => {
  let hs: SpawnedHomeserver;
  beforeAll(async () => {
    hs = await spawnHomeserver(['--tls', '--registration=disabled']);
  });
  afterAll(() => hs.stop());

  test('seeding and inspecting through the control API', async () => {
    expect(hs.url).toMatch(/^https:\/\/127\.0\.0\.1:\d+$/);
    const user = await hs.control.createUser('omar', { displayname: 'Omar' });
    const roomId = await hs.control.createRoom({ creator: 'omar', name: 'Remote' });
    await hs.control.sendMessages(roomId, 'omar', 3);

    const api = apiClient(hs.url, user.access_token, { caCert: hs.caCert! });
    const sync = await api.get('/_matrix/client/v3/sync');
    expect(sync.body.rooms.join[roomId].timeline.events.filter((e: any) => e.type === 'm.room.message')).toHaveLength(3);
    const reg = await apiClient(hs.url, undefined, { caCert: hs.caCert! }).post('/_matrix/client/v3/register', {});
    expect(reg.body.error).toBe('Registration has been disabled');

    await hs.control.addFault({ method: 'GET', path: '/_matrix/client/v3/sync', status: 500, times: 1 });
    expect((await api.get('/_matrix/client/v3/sync')).status).toBe(500);
    const log = await hs.control.requests();
    expect(log.map((r) => [r.method, r.path, r.status])).toEqual([
      ['GET', '/_matrix/client/v3/sync', 200],
      ['POST', '/_matrix/client/v3/register', 403],
      ['GET', '/_matrix/client/v3/sync', 500],
    ]);

    const denied = await fetch(`${hs.url}/_test/health`).catch((e: Error) => e);
    expect(denied).toBeInstanceOf(Error); // the system store does not trust the test CA
    const wrongToken = await apiClient(hs.url, undefined, { caCert: hs.caCert! }).get('/_test/health');
    expect(wrongToken.status).toBe(403);
  });
});
