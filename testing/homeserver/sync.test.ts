import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startHomeserver, type StartedHomeserver } from './index';
import { apiClient } from './api-client';

let hs: StartedHomeserver;
const C = '/_matrix/client/v3';

beforeAll(async () => {
  hs = await startHomeserver({ maxSyncTimeoutMs: 2_000 });
});
afterAll(() => hs.stop());

function user(name: string) {
  const u = hs.seed.user({ username: name });
  return { ...u, api: apiClient(hs.url, u.accessToken) };
}

describe('sync', () => {
  test('initial sync, then a long poll that wakes on a new event and ends at its bounded timeout', async () => {
    const erin = user('erin');
    const roomId = hs.seed.room({ creator: 'erin', name: 'Wake' });
    hs.seed.messages(roomId, 'erin', 15);
    const initial = await erin.api.get(`${C}/sync`);
    const joined = initial.body.rooms.join[roomId];
    expect(joined.timeline.limited).toBe(true);
    expect(joined.timeline.events).toHaveLength(10);
    expect(joined.state.events.map((e: any) => e.type)).toEqual(expect.arrayContaining(['m.room.create', 'm.room.name', 'm.room.member']));
    expect(joined.timeline.events[0].room_id).toBeUndefined();

    // Back-pagination from prev_batch continues right before the timeline.
    const prev = await erin.api.get(`${C}/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=1&from=${joined.timeline.prev_batch}`);
    expect(prev.body.chunk[0].content.body).toBe('message 5');

    const started = Date.now();
    const poll = erin.api.get(`${C}/sync?since=${initial.body.next_batch}&timeout=10000`);
    setTimeout(() => hs.seed.message(roomId, 'erin', 'wake up'), 150);
    const woke = await poll;
    expect(Date.now() - started).toBeLessThan(1_500);
    expect(woke.body.rooms.join[roomId].timeline.events.map((e: any) => e.content.body)).toEqual(['wake up']);
    expect(woke.body.rooms.join[roomId].timeline.limited).toBe(false);

    const idleStart = Date.now();
    const idle = await erin.api.get(`${C}/sync?since=${woke.body.next_batch}&timeout=60000`);
    const waited = Date.now() - idleStart;
    expect(waited).toBeGreaterThanOrEqual(1_900);
    expect(waited).toBeLessThan(5_000);
    expect(idle.body.rooms.join).toEqual({});
  });

  test('to-device messages come again until the next since acknowledges them; transaction ids are idempotent', async () => {
    const fay = user('fay');
    const gus = user('gus');
    const s0 = await gus.api.get(`${C}/sync`);
    const msg = { messages: { [gus.userId]: { '*': { secret: 1 } } } };
    expect((await fay.api.put(`${C}/sendToDevice/m.test/t1`, msg)).status).toBe(200);
    expect((await fay.api.put(`${C}/sendToDevice/m.test/t1`, msg)).status).toBe(200);

    const s1 = await gus.api.get(`${C}/sync?since=${s0.body.next_batch}`);
    expect(s1.body.to_device.events).toEqual([{ type: 'm.test', sender: fay.userId, content: { secret: 1 } }]);
    // The same since again: not acknowledged yet.
    const again = await gus.api.get(`${C}/sync?since=${s0.body.next_batch}`);
    expect(again.body.to_device.events).toHaveLength(1);
    const s2 = await gus.api.get(`${C}/sync?since=${s1.body.next_batch}`);
    expect(s2.body.to_device.events).toEqual([]);
  });

  test('invites, joins, receipts, typing, unread counts and device lists', async () => {
    const hal = user('hal');
    const ida = user('ida');
    const h0 = await hal.api.get(`${C}/sync`);
    const i0 = await ida.api.get(`${C}/sync`);
    const created = await hal.api.post(`${C}/createRoom`, { name: 'Chat', invite: [ida.userId], is_direct: true });
    const roomId = created.body.room_id;
    const i1 = await ida.api.get(`${C}/sync?since=${i0.body.next_batch}`);
    const invite = i1.body.rooms.invite[roomId].invite_state.events;
    expect(invite.find((e: any) => e.type === 'm.room.member' && e.state_key === ida.userId).content).toMatchObject({
      membership: 'invite',
      is_direct: true,
    });
    expect(invite.find((e: any) => e.type === 'm.room.name').content.name).toBe('Chat');

    await ida.api.post(`${C}/join/${encodeURIComponent(roomId)}`);
    const h1 = await hal.api.get(`${C}/sync?since=${h0.body.next_batch}`);
    expect(h1.body.device_lists.changed).toContain(ida.userId);

    const sent = await hal.api.put(`${C}/rooms/${encodeURIComponent(roomId)}/send/m.room.message/m1`, { msgtype: 'm.text', body: 'hello there' });
    await hal.api.put(`${C}/rooms/${encodeURIComponent(roomId)}/send/m.room.message/m2`, {
      msgtype: 'm.text',
      body: 'ping',
      'm.mentions': { user_ids: [ida.userId] },
    });
    const i2 = await ida.api.get(`${C}/sync?since=${i1.body.next_batch}`);
    expect(i2.body.rooms.join[roomId].unread_notifications).toEqual({ notification_count: 2, highlight_count: 1 });

    await ida.api.post(`${C}/rooms/${encodeURIComponent(roomId)}/receipt/m.read/${encodeURIComponent(sent.body.event_id)}`, {});
    await ida.api.put(`${C}/rooms/${encodeURIComponent(roomId)}/typing/${encodeURIComponent(ida.userId)}`, { typing: true, timeout: 5000 });
    const h2 = await hal.api.get(`${C}/sync?since=${h1.body.next_batch}`);
    const eph = h2.body.rooms.join[roomId].ephemeral.events;
    expect(eph.find((e: any) => e.type === 'm.typing').content.user_ids).toEqual([ida.userId]);
    expect(eph.find((e: any) => e.type === 'm.receipt').content[sent.body.event_id]['m.read'][ida.userId].ts).toBeTypeOf('number');
    const i3 = await ida.api.get(`${C}/sync?since=${i2.body.next_batch}`);
    expect(i3.body.rooms.join[roomId].unread_notifications.notification_count).toBe(1);

    await ida.api.post(`${C}/rooms/${encodeURIComponent(roomId)}/leave`);
    const h3 = await hal.api.get(`${C}/sync?since=${h2.body.next_batch}`);
    expect(h3.body.device_lists.left).toEqual([ida.userId]);
    const i4 = await ida.api.get(`${C}/sync?since=${i3.body.next_batch}`);
    expect(Object.keys(i4.body.rooms.leave)).toEqual([roomId]);
  });

  test('threaded unread counts when the filter asks; a profile change is a member event, not a rejoin', async () => {
    user('ned');
    const ola = user('ola');
    const roomId = hs.seed.room({ creator: 'ned', members: ['ola'] });
    const root = hs.seed.message(roomId, 'ned', 'root');
    hs.seed.event({
      roomId,
      sender: 'ned',
      type: 'm.room.message',
      content: { msgtype: 'm.text', body: 'in thread', 'm.relates_to': { rel_type: 'm.thread', event_id: root } },
    });
    const filter = encodeURIComponent(JSON.stringify({ room: { timeline: { limit: 5, unread_thread_notifications: true } } }));
    const s0 = await ola.api.get(`${C}/sync?filter=${filter}`);
    const section = s0.body.rooms.join[roomId];
    expect(section.unread_notifications.notification_count).toBe(1);
    expect(section.unread_thread_notifications).toEqual({ [root]: { notification_count: 1, highlight_count: 0 } });

    await ola.api.put(`${C}/profile/${encodeURIComponent(ola.userId)}/displayname`, { displayname: 'Ola B' });
    const s1 = await ola.api.get(`${C}/sync?filter=${filter}&since=${s0.body.next_batch}`);
    const timeline = s1.body.rooms.join[roomId].timeline;
    expect(timeline.limited).toBe(false);
    expect(timeline.events.map((e: any) => [e.type, e.content.displayname])).toEqual([['m.room.member', 'Ola B']]);
    expect(s1.body.rooms.join[roomId].state.events).toEqual([]);
  });

  test('as a server from before v1.4 (strict filters): versions stop at v1.3 and filter fields it does not know are refused', async () => {
    const ove = user('ove');
    hs.configure({ strict_filters: true });
    try {
      const versions = (await apiClient(hs.url).get('/_matrix/client/versions')).body.versions;
      expect(versions.at(-1)).toBe('v1.3');
      const known = { room: { timeline: { limit: 5 }, state: { lazy_load_members: true } } };
      const unknown = { room: { timeline: { limit: 5, unread_thread_notifications: true } } };
      const path = `${C}/user/${encodeURIComponent(ove.userId)}/filter`;
      expect((await ove.api.post(path, known)).status).toBe(200);
      expect(await ove.api.post(path, unknown)).toMatchObject({ status: 400, body: { errcode: 'M_BAD_JSON' } });
      expect((await ove.api.get(`${C}/sync?filter=${encodeURIComponent(JSON.stringify(unknown))}`)).status).toBe(400);
      expect((await ove.api.get(`${C}/sync?filter=${encodeURIComponent(JSON.stringify(known))}`)).status).toBe(200);
    } finally {
      hs.configure({ strict_filters: false });
    }
    expect((await apiClient(hs.url).get('/_matrix/client/versions')).body.versions.at(-1)).toBe('v1.12');
    expect(
      (await ove.api.get(`${C}/sync?filter=${encodeURIComponent(JSON.stringify({ room: { timeline: { unread_thread_notifications: true } } }))}`))
        .status,
    ).toBe(200);
  });

  test('one-time keys: counts in sync, one per claim, then the fallback key', async () => {
    const jo = user('jo');
    const kim = user('kim');
    await jo.api.post(`${C}/keys/upload`, {
      one_time_keys: { 'signed_curve25519:AAA': { key: 'k1' }, 'signed_curve25519:AAB': { key: 'k2' } },
      fallback_keys: { 'signed_curve25519:FFF': { key: 'fb', fallback: true } },
    });
    const s = await jo.api.get(`${C}/sync`);
    expect(s.body.device_one_time_keys_count).toEqual({ signed_curve25519: 2 });
    expect(s.body.device_unused_fallback_key_types).toEqual(['signed_curve25519']);
    const claim = () => kim.api.post(`${C}/keys/claim`, { one_time_keys: { [jo.userId]: { [jo.deviceId]: 'signed_curve25519' } } });
    const keys = [];
    for (let i = 0; i < 3; i += 1) keys.push(Object.keys((await claim()).body.one_time_keys[jo.userId][jo.deviceId])[0]);
    expect(keys).toEqual(['signed_curve25519:AAA', 'signed_curve25519:AAB', 'signed_curve25519:FFF']);
    const after = await jo.api.get(`${C}/sync?since=${s.body.next_batch}&timeout=0`);
    expect(after.body.device_unused_fallback_key_types).toEqual([]);
  });

  test('account data: 404 when absent, per room, in sync', async () => {
    const lea = user('lea');
    const path = `${C}/user/${encodeURIComponent(lea.userId)}/account_data/org.example.test`;
    expect((await lea.api.get(path)).body.errcode).toBe('M_NOT_FOUND');
    await lea.api.put(path, { a: 1 });
    expect((await lea.api.get(path)).body).toEqual({ a: 1 });
    const other = user('max');
    expect((await other.api.get(path)).status).toBe(403);
    const s = await lea.api.get(`${C}/sync`);
    expect(s.body.account_data.events).toEqual(expect.arrayContaining([{ type: 'org.example.test', content: { a: 1 } }]));
    expect(s.body.account_data.events.some((e: any) => e.type === 'm.push_rules')).toBe(true);
  });
});

describe('presence follows the syncs', () => {
  const status = async (api: ReturnType<typeof apiClient>, userId: string) =>
    (await api.get(`${C}/presence/${encodeURIComponent(userId)}/status`)).body.presence;

  test('a PUT "unavailable" is overridden by the next plain sync; set_presence=unavailable keeps it; offline leaves it alone', async () => {
    const pia = user('pia');
    await pia.api.put(`${C}/presence/${encodeURIComponent(pia.userId)}/status`, { presence: 'unavailable' });
    expect(await status(pia.api, pia.userId)).toBe('unavailable');

    await pia.api.get(`${C}/sync`);
    expect(await status(pia.api, pia.userId)).toBe('online');

    await pia.api.get(`${C}/sync?set_presence=unavailable`);
    expect(await status(pia.api, pia.userId)).toBe('unavailable');
    await pia.api.get(`${C}/sync?set_presence=offline`);
    expect(await status(pia.api, pia.userId)).toBe('unavailable');
    await pia.api.get(`${C}/sync?set_presence=unavailable`);
    expect(await status(pia.api, pia.userId)).toBe('unavailable');
  });

  test.each([
    { profile: true, expected: { presence: 'online', displayname: 'Quinn Q' } },
    { profile: false, expected: { presence: 'online' } },
  ])('the own presence in a sync, with presence_profile $profile', async ({ profile, expected }) => {
    const u = hs.seed.user({ username: `quinn-${profile}`, displayname: 'Quinn Q' });
    hs.configure({ presence_profile: profile });
    try {
      const body = (await apiClient(hs.url, u.accessToken).get(`${C}/sync`)).body;
      const own = body.presence.events.find((e: { sender: string }) => e.sender === u.userId);
      expect(own.content).toEqual({ ...expected, last_active_ago: expect.any(Number), currently_active: true });
    } finally {
      hs.configure({ presence_profile: true });
    }
  });
});
