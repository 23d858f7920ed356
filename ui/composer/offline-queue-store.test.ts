// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

const sessionClient = vi.hoisted(() => ({ current: null as unknown }));
// Whether the session lives in memory only (a browser; the desktop app without a keyring).
const inMemory = vi.hoisted(() => ({ current: false }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient.current,
  sessionKeptInMemory: () => inMemory.current,
}));

const KEY = 'vexlorin-offline-queue';

/** A client of `userId` whose sends are recorded; a body listed in `failing` fails. */
function fakeClient(failing: string[] = [], userId = '@me:hs') {
  const sent: { roomId: string; body: unknown; type: string }[] = [];
  const check = (body: unknown) => (failing.includes(body as string) ? Promise.reject(new Error('refused')) : Promise.resolve({ event_id: '$x' }));
  return {
    sent,
    getUserId: () => userId,
    sendTextMessage: vi.fn((roomId: string, body: string) => {
      sent.push({ roomId, body, type: 'text' });
      return check(body);
    }),
    sendEvent: vi.fn((roomId: string, _t: string, content: Record<string, unknown>) => {
      sent.push({ roomId, body: content.body, type: 'event' });
      return check(content.body);
    }),
  };
}

async function freshStore(stored?: string) {
  vi.resetModules();
  window.localStorage.clear();
  if (stored !== undefined) window.localStorage.setItem(KEY, stored);
  return import('./offline-queue-store');
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => {
  sessionClient.current = null;
  inMemory.current = false;
  vi.restoreAllMocks();
});

test('a queue sends in order, removes each item once sent, keeps a failed one while later ones go', async () => {
  const { useOfflineQueueStore } = await freshStore();
  const client = fakeClient(['second']);
  sessionClient.current = client;
  const q = useOfflineQueueStore.getState();
  q.addToQueue('!a', 'first');
  q.addToQueue('!gone', 'second');
  q.addReply('!a', '$t', 'third');
  q.addEdit('!a', '$e', 'fourth');
  const removals: number[] = [];
  useOfflineQueueStore.subscribe((s, prev) => {
    if (s.queue.length < prev.queue.length) removals.push(s.queue.length);
  });
  await q.flushQueue();
  expect(client.sent.map((s) => s.body)).toEqual(['first', 'second', 'third', '* fourth']);
  // One removal per sent item, not one at the end.
  expect(removals).toEqual([3, 2, 1]);
  expect(useOfflineQueueStore.getState().queue.map((m) => m.payload)).toEqual([{ kind: 'text', body: 'second' }]);
  expect(JSON.parse(window.localStorage.getItem(KEY)!).state.queue).toHaveLength(1);
});

test('a restored queue keeps its ids and new items are numbered above them; a second flush waits for the first', async () => {
  const stored = {
    state: { queue: [{ id: 4, userId: '@me:hs', roomId: '!a', payload: { kind: 'text', body: 'old' }, timestamp: 1 }], isOnline: false },
    version: 0,
  };
  const { useOfflineQueueStore } = await freshStore(JSON.stringify(stored));
  expect(useOfflineQueueStore.getState().isOnline).toBe(false);
  sessionClient.current = fakeClient();
  useOfflineQueueStore.getState().addToQueue('!a', 'new');
  expect(useOfflineQueueStore.getState().queue.map((m) => m.id)).toEqual([4, 5]);

  const client = fakeClient();
  sessionClient.current = client;
  const one = useOfflineQueueStore.getState().flushQueue();
  const two = useOfflineQueueStore.getState().flushQueue();
  await Promise.all([one, two]);
  expect(client.sent.map((s) => s.body)).toEqual(['old', 'new']);
});

test.each([
  ['not JSON', '{oops'],
  ['a queue that is not a list', JSON.stringify({ state: { queue: 7 } })],
  ['ill-shaped items', JSON.stringify({ state: { queue: [{ id: 'x' }, null, { id: 1, roomId: '!a', payload: { kind: 'file' }, timestamp: 1 }] } })],
])('a stored queue of %s starts empty', async (_name, text) => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const { useOfflineQueueStore } = await freshStore(text);
  expect(useOfflineQueueStore.getState().queue).toEqual([]);
});

test('after sign-out the window events neither send nor change the online flag', async () => {
  const { useOfflineQueueStore, installOnlineListeners, removeOnlineListeners, emptyOfflineQueue } = await freshStore();
  const client = fakeClient();
  sessionClient.current = client;
  installOnlineListeners();
  window.dispatchEvent(new Event('offline'));
  expect(useOfflineQueueStore.getState().isOnline).toBe(false);
  useOfflineQueueStore.getState().addToQueue('!a', 'x');
  removeOnlineListeners();
  emptyOfflineQueue();
  useOfflineQueueStore.getState().addToQueue('!a', 'y');
  window.dispatchEvent(new Event('online'));
  installOnlineListeners();
  window.dispatchEvent(new Event('online'));
  await Promise.resolve();
  expect(useOfflineQueueStore.getState().isOnline).toBe(false);
  expect(client.sent).toEqual([]);
});

test('an item queued by one account is never sent by the next account, after a restart or at a flush the sign-out cut short', async () => {
  const alice = fakeClient([], '@alice:hs');
  const bob = fakeClient([], '@bob:hs');
  let q = await freshStore();
  sessionClient.current = alice;
  q.useOfflineQueueStore.getState().addToQueue('!a', 'from alice');

  // The app starts again and another account signs in.
  q = await freshStore(window.localStorage.getItem(KEY)!);
  sessionClient.current = bob;
  q.flushAfterFirstSync();
  await q.useOfflineQueueStore.getState().flushQueue();
  expect(bob.sent).toEqual([]);
  expect(JSON.parse(window.localStorage.getItem(KEY)!).state.queue).toMatchObject([{ userId: '@alice:hs', payload: { body: 'from alice' } }]);
  await expect(q.sendQueued(q.useOfflineQueueStore.getState().queue[0])).rejects.toThrow('Queued by another account');
  expect(bob.sent).toEqual([]);
  // Its own account sends it.
  sessionClient.current = alice;
  await q.useOfflineQueueStore.getState().flushQueue();
  expect(alice.sent.map((s) => s.body)).toEqual(['from alice']);

  // A flush under way when the session ends sends nothing more, whoever signs in meanwhile.
  let release = () => {};
  const slow = { ...fakeClient([], '@alice:hs'), sendTextMessage: vi.fn(() => new Promise((r) => (release = () => r({ event_id: '$s' })))) };
  sessionClient.current = slow;
  q.useOfflineQueueStore.getState().addToQueue('!a', 'first');
  q.useOfflineQueueStore.getState().addToQueue('!a', 'second');
  const flush = q.useOfflineQueueStore.getState().flushQueue();
  await vi.waitFor(() => expect(slow.sendTextMessage).toHaveBeenCalledTimes(1));
  q.emptyOfflineQueue();
  sessionClient.current = bob;
  release();
  await flush;
  expect(slow.sendTextMessage).toHaveBeenCalledTimes(1);
  expect(bob.sent).toEqual([]);
});

test('a queue written before items named their account is dropped, not sent, and goes from the record', async () => {
  const old = { state: { queue: [{ id: 1, roomId: '!a', payload: { kind: 'text', body: 'nobody’s' }, timestamp: 1 }], isOnline: true }, version: 0 };
  const q = await freshStore(JSON.stringify(old));
  const client = fakeClient();
  sessionClient.current = client;
  q.flushAfterFirstSync();
  await q.useOfflineQueueStore.getState().flushQueue();
  expect(client.sent).toEqual([]);
  expect(q.useOfflineQueueStore.getState().queue).toEqual([]);
  expect(window.localStorage.getItem(KEY)).not.toContain('nobody');
});

test('a session kept in memory leaves no queue on disk, and its queue goes with the page', async () => {
  inMemory.current = true;
  const stored = { state: { queue: [{ id: 1, userId: '@me:hs', roomId: '!a', payload: { kind: 'text', body: 'old' }, timestamp: 1 }] }, version: 0 };
  const q = await freshStore(JSON.stringify(stored));
  expect(window.localStorage.getItem(KEY)).toBeNull();
  sessionClient.current = fakeClient();
  q.installOnlineListeners();
  window.dispatchEvent(new Event('offline'));
  q.useOfflineQueueStore.getState().addToQueue('!a', 'secret text');
  expect(q.useOfflineQueueStore.getState().queue.map((m) => m.payload)).toContainEqual({ kind: 'text', body: 'secret text' });
  expect(window.localStorage.getItem(KEY)).toBeNull();
  window.dispatchEvent(new PageTransitionEvent('pagehide'));
  expect(q.useOfflineQueueStore.getState().queue).toEqual([]);
});
