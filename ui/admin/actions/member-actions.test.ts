// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { useMemberStore } from '@/sync';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { banMember } from './ban-member';
import { kickMember } from './kick-member';
import { setMemberRole } from './set-member-role';

const session = vi.hoisted(() => ({ client: null as unknown, loads: [] as string[] }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
}));
vi.mock('@/conversation', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/conversation')>()),
  loadRoomMembers: (_client: unknown, roomId: string) => void session.loads.push(roomId),
}));

const ROOM = '!r:x';
const ANN = '@ann:x';

let server: { kick: ReturnType<typeof vi.fn>; ban: ReturnType<typeof vi.fn>; setPowerLevel: ReturnType<typeof vi.fn> };
let mayChangeLevels: boolean;

beforeAll(() => {
  initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false });
});

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  mayChangeLevels = true;
  server = { kick: vi.fn(async () => ({})), ban: vi.fn(async () => ({})), setPowerLevel: vi.fn(async () => ({})) };
  session.loads = [];
  session.client = {
    ...server,
    getUserId: () => '@me:x',
    getRoom: (id: string) => (id === ROOM ? { currentState: { maySendStateEvent: () => mayChangeLevels, getStateEvents: () => null } } : null),
  };
  useMemberStore
    .getState()
    .setMembers(ROOM, [{ userId: ANN, displayName: 'ann', avatarUrl: null, mxcAvatarUrl: null, membership: 'join', powerLevel: 0 }]);
});

afterEach(() => {
  useMemberStore.getState().resetState();
  session.client = null;
  vi.restoreAllMocks();
});

describe.each([
  ['kick', kickMember, 'Failed to kick:', 'Failed to kick user'],
  ['ban', banMember, 'Failed to ban:', 'Failed to ban user'],
] as const)('%s', (op, run, log, fallback) => {
  test.each([
    ['room', false, []],
    ['space', true, [ROOM]],
  ])('in a %s: sent without a reason; the space list is loaded again', async (_, inSpace, loads) => {
    expect(await run({ roomId: ROOM, userId: ANN, inSpace })).toEqual({ ok: true, value: undefined });
    expect(server[op]).toHaveBeenCalledWith(ROOM, ANN);
    expect(session.loads).toEqual(loads);
  });

  test.each([
    ['the server message', new Error('M_FORBIDDEN: You cannot'), false, 'M_FORBIDDEN: You cannot'],
    ['the room fallback', new Error(''), false, fallback],
    ['the space fallback', {}, true, fallback],
  ])('a failure shows %s and is logged; nothing is reloaded', async (_, thrown, inSpace, shown) => {
    server[op].mockRejectedValueOnce(thrown);
    expect(await run({ roomId: ROOM, userId: ANN, inSpace })).toEqual({ ok: false, error: shown });
    expect(console.error).toHaveBeenCalledWith(log, thrown);
    expect(session.loads).toEqual([]);
  });

  test('without a session nothing is sent', async () => {
    session.client = null;
    expect(await run({ roomId: ROOM, userId: ANN, inSpace: false })).toEqual({ ok: false, error: fallback });
  });
});

describe('role change', () => {
  const target = { roomId: ROOM, userId: ANN, inSpace: false };

  test('the list is loaded again at once, with the new level as an input (set-member-role.test.ts)', async () => {
    const pending = setMemberRole(target, 50);
    expect(session.loads).toEqual([ROOM]);
    expect(await pending).toEqual({ ok: true, value: undefined });
    expect(server.setPowerLevel).toHaveBeenCalledWith(ROOM, ANN, 50);
    expect(session.loads).toEqual([ROOM]);
  });

  test('a refusal loads the list again without the new level and shows the message', async () => {
    server.setPowerLevel.mockRejectedValueOnce(new Error('not allowed'));
    expect(await setMemberRole(target, 50)).toEqual({ ok: false, error: 'not allowed' });
    expect(session.loads).toEqual([ROOM, ROOM]);
    expect(console.error).toHaveBeenCalledWith('Failed to set role:', expect.any(Error));
  });

  test.each([
    ['the room state refuses the power levels', () => (mayChangeLevels = false), { ok: false, error: 'Failed to set role' }],
    ['the member already has the level', () => useMemberStore.getState().updateMemberPowerLevel(ROOM, ANN, 50), { ok: true, value: undefined }],
    ['the member is not in the list', () => useMemberStore.getState().setMembers(ROOM, []), { ok: true, value: undefined }],
  ])('nothing is sent when %s', async (_, arrange, outcome) => {
    arrange();
    expect(await setMemberRole(target, 50)).toEqual(outcome);
    expect(server.setPowerLevel).not.toHaveBeenCalled();
    expect(session.loads).toEqual([]);
  });
});
