import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startHomeserver, type StartedHomeserver } from './index';
import { apiClient, type ApiClient } from './api-client';
import type { SeededUser } from './seed';

let hs: StartedHomeserver;
let alice: SeededUser;
let bob: SeededUser;
let a: ApiClient;
let b: ApiClient;
const C = '/_matrix/client/v3';
const room = (id: string) => `${C}/rooms/${encodeURIComponent(id)}`;

beforeAll(async () => {
  hs = await startHomeserver();
  alice = hs.seed.user({ username: 'alice' });
  bob = hs.seed.user({ username: 'bob' });
  a = apiClient(hs.url, alice.accessToken);
  b = apiClient(hs.url, bob.accessToken);
});
afterAll(() => hs.stop());

/** Pages through /messages in one direction; returns the message bodies in the order received. */
async function pageAll(roomId: string, dir: 'b' | 'f', limit: number): Promise<{ bodies: string[]; pages: number }> {
  const bodies: string[] = [];
  let from: string | undefined;
  let pages = 0;
  for (; pages < 100; pages += 1) {
    const q = new URLSearchParams({ dir, limit: String(limit), filter: JSON.stringify({ types: ['m.room.message'] }) });
    if (from) q.set('from', from);
    const res = await a.get(`${room(roomId)}/messages?${q}`);
    expect(res.status).toBe(200);
    bodies.push(...res.body.chunk.map((e: any) => e.content.body));
    if (res.body.end === undefined) break;
    from = res.body.end;
  }
  return { bodies, pages: pages + 1 };
}

describe('history', () => {
  let roomId: string;
  let ids: string[];

  beforeAll(() => {
    roomId = hs.seed.room({ creator: 'alice', name: 'History' });
    ids = hs.seed.messages(roomId, 'alice', 500, 'm');
  });

  test('pagination over 500 events returns each exactly once in both directions', async () => {
    const expected = ids.map((_, i) => `m ${i + 1}`);
    const back = await pageAll(roomId, 'b', 37);
    expect(back.bodies).toEqual([...expected].reverse());
    expect(back.pages).toBe(Math.ceil(500 / 37));
    const forward = await pageAll(roomId, 'f', 37);
    expect(forward.bodies).toEqual(expected);

    // A backward page's end continues forwards exactly where it stopped.
    const page = await a.get(`${room(roomId)}/messages?dir=b&limit=10`);
    const after = await a.get(`${room(roomId)}/messages?dir=f&limit=5&from=${page.body.end}`);
    expect(after.body.chunk.map((e: any) => e.content.body)).toEqual(['m 491', 'm 492', 'm 493', 'm 494', 'm 495']);

    const noDir = await a.get(`${room(roomId)}/messages`);
    expect(noDir).toMatchObject({ status: 400, body: { errcode: 'M_MISSING_PARAM' } });
    const outsider = hs.seed.user({ username: 'outsider' });
    const denied = await apiClient(hs.url, outsider.accessToken).get(`${room(roomId)}/messages?dir=b`);
    expect(denied).toMatchObject({ status: 403, body: { errcode: 'M_FORBIDDEN' } });
  });

  test('a redacted event loses its content', async () => {
    const target = ids[249];
    const red = await a.put(`${room(roomId)}/redact/${encodeURIComponent(target)}/txn-r1`, { reason: 'oops' });
    expect(red.status).toBe(200);
    const ev = await a.get(`${room(roomId)}/event/${encodeURIComponent(target)}`);
    expect(ev.body.content).toEqual({});
    expect(ev.body.unsigned.redacted_because).toMatchObject({ event_id: red.body.event_id, type: 'm.room.redaction', redacts: target });
    const ctx = await a.get(`${room(roomId)}/context/${encodeURIComponent(ids[250])}?limit=2`);
    expect(ctx.body.events_before[0]).toMatchObject({ event_id: target, content: {} });

    // Bob may not redact Alice's events without the power to.
    hs.seed.join(roomId, 'bob', 'alice');
    const bobRed = await b.put(`${room(roomId)}/redact/${encodeURIComponent(ids[0])}/txn-b1`, {});
    expect(bobRed).toMatchObject({ status: 403, body: { errcode: 'M_FORBIDDEN' } });
  });

  test('an edit and a reaction appear in /relations with rel type and event type filters', async () => {
    const parent = ids[99];
    const edit = await a.put(`${room(roomId)}/send/m.room.message/txn-e1`, {
      msgtype: 'm.text',
      body: '* m 100 edited',
      'm.new_content': { msgtype: 'm.text', body: 'm 100 edited' },
      'm.relates_to': { rel_type: 'm.replace', event_id: parent },
    });
    const reaction = await b.put(`${room(roomId)}/send/m.reaction/txn-x1`, {
      'm.relates_to': { rel_type: 'm.annotation', event_id: parent, key: '👍' },
    });
    const rel = (suffix: string) => a.get(`/_matrix/client/v1/rooms/${encodeURIComponent(roomId)}/relations/${encodeURIComponent(parent)}${suffix}`);
    const ids_ = (r: any) => r.body.chunk.map((e: any) => e.event_id);

    expect(ids_(await rel(''))).toEqual([reaction.body.event_id, edit.body.event_id]);
    expect(ids_(await rel('/m.annotation'))).toEqual([reaction.body.event_id]);
    expect(ids_(await rel('/m.annotation/m.reaction'))).toEqual([reaction.body.event_id]);
    expect(ids_(await rel('/m.replace/m.room.message'))).toEqual([edit.body.event_id]);
    expect(ids_(await rel('/m.annotation/m.room.message'))).toEqual([]);

    const paged = await rel('?limit=1');
    expect(ids_(paged)).toEqual([reaction.body.event_id]);
    const next = await rel(`?limit=1&from=${paged.body.next_batch}`);
    expect(ids_(next)).toEqual([edit.body.event_id]);

    const original = await a.get(`${room(roomId)}/event/${encodeURIComponent(parent)}`);
    expect(original.body.unsigned['m.relations']['m.replace'].event_id).toBe(edit.body.event_id);
  });
});

describe('a server from before v1.7, which applies edits when serving events', () => {
  test('history and sync carry the latest edit of the sender as the content, with the edit bundled by id; /event gives the original', async () => {
    const { body } = await a.post(`${C}/createRoom`, { preset: 'public_chat', name: 'Older edits' });
    const id = body.room_id;
    await b.post(`${C}/join/${encodeURIComponent(id)}`);
    const original = await a.put(`${room(id)}/send/m.room.message/o1`, {
      msgtype: 'm.text',
      body: 'original',
      'm.relates_to': { 'm.in_reply_to': { event_id: '$x' } },
    });
    const target = original.body.event_id;
    const edit = (txn: string, client: ApiClient, newContent: unknown) =>
      client.put(`${room(id)}/send/m.room.message/${txn}`, {
        msgtype: 'm.text',
        body: '* edit',
        'm.new_content': newContent,
        'm.relates_to': { rel_type: 'm.replace', event_id: target },
      });
    const own = await edit('e1', a, { msgtype: 'm.notice', body: 7 });
    await edit('e2', b, { msgtype: 'm.text', body: 'not yours' });
    hs.configure({ server_side_edits: true });
    try {
      const messages = await a.get(`${room(id)}/messages?dir=b&limit=10`);
      const served = messages.body.chunk.find((e: any) => e.event_id === target);
      expect(served.content).toEqual({ msgtype: 'm.notice', body: 7, 'm.relates_to': { 'm.in_reply_to': { event_id: '$x' } } });
      expect(served.unsigned['m.relations']['m.replace']).toEqual({
        event_id: own.body.event_id,
        origin_server_ts: expect.any(Number),
        sender: alice.userId,
      });
      const fromSync = await a.get(`${C}/sync`);
      const inSync = fromSync.body.rooms.join[id].timeline.events.find((e: any) => e.event_id === target);
      expect(inSync.content.body).toBe(7);
      const single = await a.get(`${room(id)}/event/${encodeURIComponent(target)}`);
      expect(single.body.content.body).toBe('original');
      expect(single.body.unsigned['m.relations']['m.replace'].event_id).toBe(own.body.event_id);
    } finally {
      hs.configure({ server_side_edits: false });
    }
    const now = await a.get(`${room(id)}/messages?dir=b&limit=10`);
    const served = now.body.chunk.find((e: any) => e.event_id === target);
    expect(served.content.body).toBe('original');
    expect(served.unsigned['m.relations']['m.replace']).toMatchObject({ event_id: own.body.event_id, content: { 'm.new_content': { body: 7 } } });
  });
});

describe('rooms and state', () => {
  test('sending with the same transaction id gives one event', async () => {
    const { body } = await a.post(`${C}/createRoom`, { name: 'Txn' });
    const first = await a.put(`${room(body.room_id)}/send/m.room.message/same`, { msgtype: 'm.text', body: 'once' });
    const again = await a.put(`${room(body.room_id)}/send/m.room.message/same`, { msgtype: 'm.text', body: 'once' });
    expect(again.body.event_id).toBe(first.body.event_id);
    const msgs = await a.get(`${room(body.room_id)}/messages?dir=b&filter=${encodeURIComponent(JSON.stringify({ types: ['m.room.message'] }))}`);
    expect(msgs.body.chunk).toHaveLength(1);
    expect(msgs.body.chunk[0].unsigned.transaction_id).toBe('same');
  });

  test('state changes need the power level; members and joined members', async () => {
    const { body } = await a.post(`${C}/createRoom`, { preset: 'public_chat', name: 'Power', topic: 'T' });
    const id = body.room_id;
    expect((await b.post(`${C}/join/${encodeURIComponent(id)}`)).status).toBe(200);
    const denied = await b.put(`${room(id)}/state/m.room.name`, { name: 'Bob was here' });
    expect(denied).toMatchObject({ status: 403, body: { errcode: 'M_FORBIDDEN' } });
    const ok = await a.put(`${room(id)}/state/m.room.name`, { name: 'Renamed' });
    expect(ok.status).toBe(200);
    expect((await b.get(`${room(id)}/state/m.room.name`)).body).toEqual({ name: 'Renamed' });
    expect((await b.get(`${room(id)}/state/m.room.avatar`)).body.errcode).toBe('M_NOT_FOUND');

    // Alice cannot raise Bob above herself; she can give him 50.
    const raise = await a.put(`${room(id)}/state/m.room.power_levels`, {
      ...(await a.get(`${room(id)}/state/m.room.power_levels`)).body,
      users: { [alice.userId]: 100, [bob.userId]: 101 },
    });
    expect(raise.status).toBe(403);
    const members = await a.get(`${room(id)}/joined_members`);
    expect(Object.keys(members.body.joined).sort()).toEqual([alice.userId, bob.userId].sort());

    expect((await a.post(`${room(id)}/kick`, { user_id: bob.userId, reason: 'bye' })).status).toBe(200);
    expect((await b.put(`${room(id)}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'x' })).status).toBe(403);
    expect((await a.post(`${room(id)}/ban`, { user_id: bob.userId })).status).toBe(200);
    expect((await b.post(`${C}/join/${encodeURIComponent(id)}`)).body.errcode).toBe('M_FORBIDDEN');
    expect((await b.post(`${room(id)}/forget`)).status).toBe(200);
  });

  test('a space hierarchy lists the space and its children', async () => {
    const child1 = hs.seed.room({ creator: 'alice', name: 'General', preset: 'public_chat' });
    const child2 = hs.seed.room({ creator: 'alice', name: 'Voice', preset: 'public_chat' });
    const space = hs.seed.space({ creator: 'alice', name: 'Guild', children: [child1, child2] });
    const res = await a.get(`/_matrix/client/v1/rooms/${encodeURIComponent(space)}/hierarchy`);
    expect(res.body.rooms.map((r: any) => r.room_id)).toEqual([space, child1, child2]);
    expect(res.body.rooms[0]).toMatchObject({ room_type: 'm.space', name: 'Guild' });
    expect(res.body.rooms[0].children_state.map((c: any) => c.state_key).sort()).toEqual([child1, child2].sort());
    const paged = await a.get(`/_matrix/client/v1/rooms/${encodeURIComponent(space)}/hierarchy?limit=2`);
    expect(paged.body.rooms).toHaveLength(2);
    const rest = await a.get(`/_matrix/client/v1/rooms/${encodeURIComponent(space)}/hierarchy?limit=2&from=${paged.body.next_batch}`);
    expect(rest.body.rooms.map((r: any) => r.room_id)).toEqual([child2]);
  });

  test('search finds substrings in joined rooms, with context and profiles', async () => {
    const id = hs.seed.room({ creator: 'alice', name: 'Search' });
    hs.seed.message(id, 'alice', 'the quick brown fox');
    hs.seed.message(id, 'alice', 'a lazy dog');
    hs.seed.message(id, 'alice', 'QUICKSILVER');
    const res = await a.post(`${C}/search`, {
      search_categories: {
        room_events: {
          search_term: 'quick',
          order_by: 'recent',
          filter: { rooms: [id] },
          event_context: { before_limit: 1, after_limit: 1, include_profile: true },
        },
      },
    });
    const found = res.body.search_categories.room_events;
    expect(found.count).toBe(2);
    expect(found.results.map((r: any) => r.result.content.body)).toEqual(['QUICKSILVER', 'the quick brown fox']);
    expect(found.results[1].context.events_after[0].content.body).toBe('a lazy dog');
    expect(found.results[1].context.profile_info[alice.userId].displayname).toBe('alice');
    const bobSearch = await b.post(`${C}/search`, { search_categories: { room_events: { search_term: 'quick' } } });
    expect(bobSearch.body.search_categories.room_events.results.some((r: any) => r.result.room_id === id)).toBe(false);

    const dir = await b.post(`${C}/user_directory/search`, { search_term: 'ali' });
    expect(dir.body.results.map((u: any) => u.user_id)).toContain(alice.userId);
  });

  test('search pages with next_batch, newest first, and refuses a malformed body', async () => {
    const id = hs.seed.room({ creator: 'alice', name: 'Paged search' });
    hs.seed.messages(id, 'alice', 25, 'needle');
    const ask = (query = '') =>
      a.post(`${C}/search${query}`, { search_categories: { room_events: { search_term: 'needle', order_by: 'recent', filter: { rooms: [id] } } } });
    const first = (await ask()).body.search_categories.room_events;
    expect(first.count).toBe(25);
    expect(first.results).toHaveLength(10);
    expect(first.results[0].result.content.body).toBe('needle 25');
    const second = (await ask(`?next_batch=${first.next_batch}`)).body.search_categories.room_events;
    expect(second.results[0].result.content.body).toBe('needle 15');
    for (const body of [
      {},
      { search_categories: { room_events: { search_term: 5 } } },
      { search_categories: { room_events: { search_term: 'x', order_by: 'size' } } },
    ]) {
      const res = await a.post(`${C}/search`, body);
      expect([res.status, res.body.errcode]).toEqual([400, 'M_BAD_JSON']);
    }
  });
});
