// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { useEmojiPackStore } from '@/sync';
import { addRoomEmoji } from './add-room-emoji';
import { deleteRoomEmoji } from './delete-room-emoji';

const session = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
}));

const ROOM = '!r:x';
const PACK = { pack: { display_name: 'ours' }, images: { wave: { url: 'mxc://x/wave' } }, extra: 1 };
let server: { upload: ReturnType<typeof vi.fn>; sendStateEvent: ReturnType<typeof vi.fn> };
let mayWrite: boolean;
let reloads: string[];

beforeAll(() => initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false }));

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  mayWrite = true;
  reloads = [];
  vi.spyOn(useEmojiPackStore.getState(), 'loadRoomEmojis').mockImplementation((id: string) => void reloads.push(id));
  server = { upload: vi.fn(async () => ({ content_uri: 'mxc://x/new' })), sendStateEvent: vi.fn(async () => ({ event_id: '$e' })) };
  session.client = {
    http: { authedRequest: server.upload },
    sendStateEvent: server.sendStateEvent,
    getUserId: () => '@me:x',
    getRoom: () => ({
      currentState: { maySendStateEvent: () => mayWrite, getStateEvents: () => ({ getContent: () => PACK }) },
    }),
  };
});

afterEach(() => {
  session.client = null;
  vi.restoreAllMocks();
});

const file = new File(['png'], 'party.png', { type: 'image/png' });
const written = () => server.sendStateEvent.mock.calls.map((c) => c[2]);

test('adding uploads the image and writes the pack with it, keeping what else it holds', async () => {
  expect(await addRoomEmoji(ROOM, 'party', file)).toEqual({ ok: true, value: undefined });
  expect(written()).toEqual([
    { ...PACK, images: { wave: { url: 'mxc://x/wave' }, party: { url: 'mxc://x/new', body: 'party', usage: ['emoticon'] } } },
  ]);
  expect(reloads).toEqual([ROOM]);
});

test('deleting writes the pack without it; an unknown code writes nothing', async () => {
  expect(await deleteRoomEmoji(ROOM, 'wave')).toEqual({ ok: true, value: undefined });
  expect(await deleteRoomEmoji(ROOM, 'nothing')).toEqual({ ok: true, value: undefined });
  expect(written()).toEqual([{ ...PACK, images: {} }]);
  expect(reloads).toEqual([ROOM, ROOM]);
});

describe.each([
  ['add', () => addRoomEmoji(ROOM, 'party', file), 'Failed to upload emoji:', 'Failed to upload emoji'],
  ['delete', () => deleteRoomEmoji(ROOM, 'wave'), 'Failed to delete emoji:', 'Failed to delete emoji'],
] as const)('%s', (_, run, log, fallback) => {
  test('a pack the room will not let the user write: nothing is uploaded or sent', async () => {
    mayWrite = false;
    expect(await run()).toEqual({ ok: false, error: fallback });
    expect(server.upload).not.toHaveBeenCalled();
    expect(server.sendStateEvent).not.toHaveBeenCalled();
  });

  test.each([
    ["the server's message", new Error('M_FORBIDDEN: no'), 'M_FORBIDDEN: no'],
    ['the fallback', {}, fallback],
  ])('a refused write shows %s and reloads nothing', async (_, thrown, shown) => {
    server.sendStateEvent.mockRejectedValueOnce(thrown);
    expect(await run()).toEqual({ ok: false, error: shown });
    expect(console.error).toHaveBeenCalledWith(log, thrown);
    expect(reloads).toEqual([]);
  });
});

test('an upload answered without a content URI writes nothing', async () => {
  server.upload.mockResolvedValueOnce({});
  expect(await addRoomEmoji(ROOM, 'party', file)).toEqual({ ok: false, error: 'Failed to upload emoji' });
  expect(server.sendStateEvent).not.toHaveBeenCalled();
});
