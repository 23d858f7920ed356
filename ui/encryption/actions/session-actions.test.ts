// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { REAUTH_TEXT } from '../logic/sessions';
import { loadSessions } from './load-sessions';
import { removeSession } from './remove-session';
import { renameSession } from './rename-session';

const session = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
}));

let server: { getDevices: ReturnType<typeof vi.fn>; setDeviceDetails: ReturnType<typeof vi.fn>; deleteDevice: ReturnType<typeof vi.fn> };
let userId: string | null;

beforeAll(() => initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false }));

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  userId = '@me:x';
  server = { getDevices: vi.fn(), setDeviceDetails: vi.fn(async () => ({})), deleteDevice: vi.fn(async () => ({})) };
  session.client = { ...server, getDeviceId: () => 'THIS', getUserId: () => userId };
});

afterEach(() => {
  session.client = null;
  vi.restoreAllMocks();
});

/** A failed request as the client library reports it: the server's answer in `data`. */
const answer = (data: object) => Object.assign(new Error('request failed'), { data });

describe('load', () => {
  test('the current device first, then the most recently seen; absent values become null', async () => {
    server.getDevices.mockResolvedValue({
      devices: [
        { device_id: 'OLD', last_seen_ts: 1 },
        { device_id: 'NEVER' },
        { device_id: 'THIS', display_name: 'laptop', last_seen_ip: '10.0.0.1', last_seen_ts: 0 },
        { device_id: 'NEW', last_seen_ts: 9 },
      ],
    });
    const result = await loadSessions();
    expect(result.ok && result.value.map((d) => d.deviceId)).toEqual(['THIS', 'NEW', 'OLD', 'NEVER']);
    expect(result.ok && result.value[3]).toEqual({ deviceId: 'NEVER', displayName: null, lastSeenIp: null, lastSeenTs: null, isCurrent: false });
  });

  test('a failure shows the fixed text and is logged', async () => {
    server.getDevices.mockRejectedValue(new Error('M_UNKNOWN_TOKEN'));
    expect(await loadSessions()).toEqual({ ok: false, error: 'Failed to load sessions.' });
    expect(console.error).toHaveBeenCalledWith('Failed to fetch devices:', expect.any(Error));
  });
});

describe('rename', () => {
  test('sends the name as the display name', async () => {
    expect(await renameSession('OLD', 'phone')).toEqual({ ok: true, value: undefined });
    expect(server.setDeviceDetails).toHaveBeenCalledWith('OLD', { display_name: 'phone' });
  });

  test('a failure shows the fixed text, not the server message', async () => {
    server.setDeviceDetails.mockRejectedValue(new Error('M_NOT_FOUND'));
    expect(await renameSession('OLD', 'phone')).toEqual({ ok: false, error: 'Failed to rename device.' });
  });
});

describe('remove', () => {
  test('authenticates with the password as typed and the own user id', async () => {
    expect(await removeSession('OLD', ' secret ')).toEqual({ ok: true, value: undefined });
    expect(server.deleteDevice).toHaveBeenCalledWith('OLD', {
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: '@me:x' },
      password: ' secret ',
    });
  });

  test('without a user id the identifier is left out', async () => {
    userId = null;
    await removeSession('OLD', 'pw');
    expect(server.deleteDevice).toHaveBeenCalledWith('OLD', { type: 'm.login.password', password: 'pw' });
  });

  test.each([
    [
      'a wrong password',
      answer({ flows: [{ stages: ['m.login.password'] }], errcode: 'M_FORBIDDEN', error: 'Invalid password' }),
      'Incorrect password.',
    ],
    ['another kind of authentication', answer({ flows: [{ stages: ['m.login.sso'] }] }), REAUTH_TEXT],
    ["the server's own error", answer({ errcode: 'M_UNKNOWN', error: 'Device is busy' }), 'Device is busy'],
    ['no answer at all', new TypeError('Failed to fetch'), 'Failed to remove device.'],
  ])('%s', async (_, thrown, shown) => {
    server.deleteDevice.mockRejectedValue(thrown);
    expect(await removeSession('OLD', 'pw')).toEqual({ ok: false, error: shown });
  });
});

test.each([
  ['load', () => loadSessions(), 'Failed to load sessions.'],
  ['rename', () => renameSession('OLD', 'x'), 'Failed to rename device.'],
  ['remove', () => removeSession('OLD', 'x'), 'Failed to remove device.'],
])('%s without a session sends nothing', async (_, run, shown) => {
  session.client = null;
  expect(await run()).toEqual({ ok: false, error: shown });
});
