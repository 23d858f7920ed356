// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { useAuthStore } from '@/session';
import { copyDiagnostics } from './copy-diagnostics';
import { saveProfile } from './save-profile';
import { uploadAvatar } from './upload-avatar';

const session = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (original) => ({
  ...(await original<typeof import('@/session')>()),
  getClient: () => session.client,
}));
vi.mock('@/media', async (original) => ({
  ...(await original<typeof import('@/media')>()),
  uploadMedia: (client: { uploadContent(data: Blob): unknown }, data: Blob) => client.uploadContent(data),
}));

let server: { setDisplayName: ReturnType<typeof vi.fn>; setAvatarUrl: ReturnType<typeof vi.fn>; uploadContent: ReturnType<typeof vi.fn> };

beforeAll(() => initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false }));

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  server = { setDisplayName: vi.fn(async () => ({})), setAvatarUrl: vi.fn(async () => ({})), uploadContent: vi.fn() };
  session.client = { ...server, getHomeserverUrl: () => 'https://hs.example' };
});

afterEach(() => {
  session.client = null;
  vi.restoreAllMocks();
});

test('a save reports each write that landed, in order, and stops at the first refusal with its message', async () => {
  const landed = vi.fn();
  server.setAvatarUrl.mockRejectedValueOnce(new Error('too large'));
  const result = await saveProfile({ name: 'Bea', avatar: null }, { name: 'Bea', avatar: null }, landed);
  expect(result).toEqual({ ok: false, error: 'too large' });
  expect(landed.mock.calls).toEqual([[{ name: 'Bea' }]]);
  expect(server.setAvatarUrl).toHaveBeenCalledWith('');

  expect(await saveProfile({ avatar: null }, { name: 'Bea', avatar: null }, landed)).toEqual({ ok: true, value: undefined });
  expect(landed).toHaveBeenLastCalledWith({ avatar: null });
  expect(useAuthStore.getState().displayName).toBe('Bea');
});

test.each([
  ['an answer without a content URI', () => server.uploadContent.mockResolvedValueOnce({})],
  ['a refused upload', () => server.uploadContent.mockRejectedValueOnce(new Error('M_TOO_LARGE'))],
  ['no client', () => (session.client = null)],
])('an avatar upload fails with the fixed text on %s', async (_, arrange) => {
  arrange();
  expect(await uploadAvatar(new File(['x'], 'a.png', { type: 'image/png' }))).toEqual({ ok: false, error: 'Failed to upload image' });
});

test('without a client a save fails with the fixed text and writes nothing', async () => {
  session.client = null;
  expect(await saveProfile({ name: 'Bea' }, { name: 'Bea', avatar: null }, vi.fn())).toEqual({ ok: false, error: 'Failed to save profile' });
  expect(server.setDisplayName).not.toHaveBeenCalled();
});

test('the copied record says whether the client runs; a refused clipboard gives the copy failure text', async () => {
  const writeText = vi.fn(async (_text: string) => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  const inputs = {
    appVersion: '1.0',
    userAgent: 'ua',
    auth: { userId: '@a:x', homeserverUrl: 'https://x', isLoggedIn: true },
    rooms: { syncState: 'SYNCING', selectedRoomId: null, selectedSpaceId: null, roomCount: 0 },
    updaterDiagnostics: '',
  };
  expect(await copyDiagnostics(inputs)).toEqual({ ok: true, value: undefined });
  expect(JSON.parse(writeText.mock.calls[0]![0]).matrixClientReady).toBe(true);

  writeText.mockRejectedValueOnce(new Error('denied'));
  expect(await copyDiagnostics(inputs)).toEqual({ ok: false, error: 'Copy failed.' });
});
