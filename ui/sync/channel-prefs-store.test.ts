// @vitest-environment jsdom
import { beforeEach, expect, test, vi } from 'vitest';

const KEY = 'vexlorin-channel-prefs';

async function freshStore() {
  vi.resetModules();
  return (await import('./channel-prefs-store')).useChannelPrefsStore;
}
const stored = () => JSON.parse(localStorage.getItem(KEY) ?? 'null');

beforeEach(() => localStorage.clear());

test('untouched rooms read as defaults and have no stored entry; toggling twice stores the defaults', async () => {
  const store = await freshStore();
  const s = store.getState();
  expect([s.isFavorite('!a'), s.isMuted('!a'), s.getNotificationLevel('!a')]).toEqual([false, false, 'mentions']);
  s.toggleFavorite('!a');
  s.toggleFavorite('!a');
  s.toggleMuted('!b');
  s.setNotificationLevel('!c', 'all');
  expect(stored()).toEqual({
    state: {
      prefs: {
        '!a': { isFavorite: false, isMuted: false, notificationLevel: 'mentions' },
        '!b': { isFavorite: false, isMuted: true, notificationLevel: 'mentions' },
        '!c': { isFavorite: false, isMuted: false, notificationLevel: 'all' },
      },
    },
    version: 0,
  });
  expect('!d' in stored().state.prefs).toBe(false);
});

test('every change writes new objects', async () => {
  const store = await freshStore();
  store.getState().toggleMuted('!a');
  const before = store.getState().prefs;
  const entry = before['!a'];
  store.getState().toggleFavorite('!a');
  expect(store.getState().prefs).not.toBe(before);
  expect(store.getState().prefs['!a']).not.toBe(entry);
  expect(entry.isFavorite).toBe(false);
});

test('preferences are restored by the next page (and so outlive sign-out)', async () => {
  (await freshStore()).getState().toggleMuted('!a');
  const restored = await freshStore();
  expect(restored.getState().isMuted('!a')).toBe(true);
});

test.each([
  [
    'entries of the wrong shape are dropped or completed',
    { prefs: { '!a': 'x', '!b': { isMuted: 'yes', notificationLevel: 3 }, '!c': { isFavorite: true } } },
    {
      '!b': { isFavorite: false, isMuted: false, notificationLevel: 'mentions' },
      '!c': { isFavorite: true, isMuted: false, notificationLevel: 'mentions' },
    },
  ],
  ['prefs that are not an object', { prefs: [1, 2] }, {}],
  ['no prefs at all', {}, {}],
])('a damaged record restores safely: %s', async (_name, state, expected) => {
  localStorage.setItem(KEY, JSON.stringify({ state, version: 0 }));
  const store = await freshStore();
  expect(store.getState().prefs).toEqual(expected);
});

test('a record that is not JSON leaves the defaults', async () => {
  localStorage.setItem(KEY, '{not json');
  const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  const warns = vi.spyOn(console, 'warn').mockImplementation(() => {});
  const store = await freshStore();
  expect(store.getState().prefs).toEqual({});
  store.getState().toggleMuted('!a');
  expect(stored().state.prefs['!a'].isMuted).toBe(true);
  errors.mockRestore();
  warns.mockRestore();
});

test('a storage that refuses writes keeps the change in memory', async () => {
  const store = await freshStore();
  const write = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
    throw new Error('QuotaExceededError');
  });
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  expect(() => store.getState().toggleFavorite('!a')).not.toThrow();
  expect(store.getState().isFavorite('!a')).toBe(true);
  write.mockRestore();
  warn.mockRestore();
});
