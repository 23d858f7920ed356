// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { useRoomStore } from '@/sync';
import { declineInvite } from './decline-invite';
import { joinInvitedRoom } from './join-invited-room';
import { startDirectMessage } from './start-direct-message';

const session = vi.hoisted(() => ({ client: null as unknown, openDirect: null as unknown as (...args: unknown[]) => Promise<string> }));
vi.mock('../direct-message', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../direct-message')>()),
  openDirectMessage: (...args: unknown[]) => session.openDirect(...args),
}));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
}));

let server: { joinRoom: ReturnType<typeof vi.fn>; leave: ReturnType<typeof vi.fn> };

beforeAll(() => initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false }));

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  server = { joinRoom: vi.fn(async () => ({})), leave: vi.fn(async () => ({})) };
  // A plain invitation: no direct-message inviter to record.
  session.client = { ...server, getRoom: () => ({ getDMInviter: () => undefined }) };
});

afterEach(() => {
  useRoomStore.getState().resetState();
  session.client = null;
  vi.restoreAllMocks();
});

test.each([
  ['accept', joinInvitedRoom, 'joinRoom', 'Failed to accept invite:', 'Failed to accept.'],
  ['decline', declineInvite, 'leave', 'Failed to decline invite:', 'Failed to decline.'],
] as const)('%s: sent for the room; a refusal is logged and shows the fixed text', async (_, run, call, log, shown) => {
  expect(await run('!r:x')).toEqual({ ok: true, value: undefined });
  expect(server[call]).toHaveBeenCalledWith('!r:x');

  const refusal = new Error('M_FORBIDDEN: <b>banned</b>');
  server[call].mockRejectedValueOnce(refusal);
  expect(await run('!r:x')).toEqual({ ok: false, error: shown });
  expect(console.error).toHaveBeenCalledWith(log, refusal);

  session.client = null;
  expect(await run('!r:x')).toEqual({ ok: false, error: shown });
  expect(server[call]).toHaveBeenCalledTimes(2);
});

describe('message from a profile card', () => {
  beforeEach(() => {
    useRoomStore.getState().selectSpace('!space:x');
    useRoomStore.getState().selectRoom('!chan:x');
  });

  test('the direct room opens in the home view', async () => {
    session.openDirect = vi.fn(async () => '!dm:x');
    expect(await startDirectMessage('@bob:x')).toEqual({ ok: true, value: '!dm:x' });
    expect(session.openDirect).toHaveBeenCalledWith(session.client, '@bob:x');
    const rooms = useRoomStore.getState();
    expect([rooms.selectedSpaceId, rooms.selectedRoomId]).toEqual([null, '!dm:x']);
  });

  test('a failure shows the fixed text, not the server message, and keeps the view', async () => {
    const refusal = new Error('M_FORBIDDEN: rooms limit');
    session.openDirect = vi.fn(() => Promise.reject(refusal));
    expect(await startDirectMessage('@bob:x')).toEqual({ ok: false, error: 'Failed to create DM' });
    expect(console.error).toHaveBeenCalledWith('Failed to open DM:', refusal);
    const rooms = useRoomStore.getState();
    expect([rooms.selectedSpaceId, rooms.selectedRoomId]).toEqual(['!space:x', '!chan:x']);
  });
});
