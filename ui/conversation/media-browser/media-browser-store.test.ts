import { beforeEach, expect, test, vi } from 'vitest';
import { chatMessage } from '../test-support/messages';

const session = vi.hoisted(() => ({ client: null as null | { getHomeserverUrl(): string } }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
}));
vi.mock('@/media', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/media')>()),
  mxcToThumbnailUrl: (mxc: string, hs: string) => `${hs}/thumb/${mxc.slice(6)}`,
}));

const { useMessageStore } = await import('../message-store');
const { useMediaBrowserStore } = await import('./media-browser-store');

const image = (id: string, body = `${id}.png`) => chatMessage(id, { type: 'm.image', url: `mxc://hs/${id}`, body, timestamp: 5 });
const store = () => useMediaBrowserStore.getState();

beforeEach(() => {
  session.client = { getHomeserverUrl: () => 'https://hs' };
  store().resetState();
  useMessageStore.getState().resetState();
  useMessageStore.getState().setMessages('!a', [image('one'), chatMessage('text')]);
});

test('the built list is reused under the same key and lists, rebuilt when a filter, the count or a list changes', () => {
  const first = store().getAllMedia();
  expect(first.map((i) => [i.eventId, i.httpUrl])).toEqual([['one', 'https://hs/thumb/hs/one']]);
  expect(store()._mediaCacheKey).toBe('2-all--');
  expect(store().getAllMedia()).toBe(first);

  store().setFilterType('image');
  expect(store()._mediaCache).toBeNull();
  expect(store().getAllMedia()).not.toBe(first);

  // A message replaced in place (decrypted, edited) keeps the count and is still seen.
  useMessageStore.getState().updateMessage('!a', 'text', { type: 'm.file', url: 'mxc://hs/late', body: 'late.pdf' });
  expect(
    store()
      .getAllMedia()
      .map((i) => i.eventId),
  ).toEqual(['text', 'one']);
  expect(store()._mediaCacheKey).toBe('2-image--');
  expect(
    store()
      .getFilteredMedia()
      .map((i) => i.eventId),
  ).toEqual(['one']);
});

test('without a client the list is empty; reset brings back every default', () => {
  store().openMediaBrowser();
  store().setFilterRoomId('!a');
  store().setSearchQuery('x');
  session.client = null;
  expect(store().getAllMedia()).toEqual([]);
  store().resetState();
  expect(store()).toMatchObject({ isOpen: false, filterType: 'all', filterRoomId: null, searchQuery: '', _mediaCache: null, _mediaCacheKey: '' });
});
