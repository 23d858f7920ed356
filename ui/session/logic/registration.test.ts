import { describe, expect, test, vi } from 'vitest';
import {
  NOT_COMPLETED_TEXT,
  NO_USER_ID_TEXT,
  REGISTRATION_DISABLED_TEXT,
  TOKEN_REQUIRED_TEXT,
  UNSUPPORTED_STAGES_TEXT,
  pickRegistrationFlow,
  runRegistration,
  type RegisterRequest,
} from './registration';
import { checkPassword, allRulesMet } from './password-rules';
import { homeserverHostName, localPartOf, registerEndpoint } from './homeserver';

test.each([
  [[{ stages: ['m.login.dummy'] }], ['m.login.dummy']],
  [[{ stages: ['m.login.email.identity'] }, { stages: ['m.login.registration_token'] }], ['m.login.registration_token']],
  [
    [{ stages: [] }, { stages: ['org.matrix.msc3231.login.registration_token', 'm.login.dummy'] }],
    ['org.matrix.msc3231.login.registration_token', 'm.login.dummy'],
  ],
  [[{ stages: ['m.login.recaptcha', 'm.login.dummy'] }], null],
  [[{}, { stages: 'm.login.dummy' }], null],
  [[], null],
  [null, null],
])('pickRegistrationFlow(%j) = %j', (flows, expected) => {
  expect(pickRegistrationFlow(flows)).toEqual(expected);
});

const uia = (flows: string[][], extra: Record<string, unknown> = {}) =>
  Object.assign(new Error('Unauthorized'), { httpStatus: 401, data: { session: 'S1', flows: flows.map((stages) => ({ stages })), ...extra } });
const done = { user_id: '@alice:hs', home_server: 'hs' };

describe('runRegistration', () => {
  const input = { userName: '@alice:hs', password: 'Pw1!pw1!x', token: ' t0k ' };

  test('dummy flow: one request without auth, then one per stage; no sign-in is asked for', async () => {
    const send = vi
      .fn<RegisterRequest>()
      .mockRejectedValueOnce(uia([['m.login.dummy']]))
      .mockResolvedValueOnce(done);
    await expect(runRegistration(send, input)).resolves.toEqual({ userId: '@alice:hs', accessToken: null });
    expect(send.mock.calls.map((c) => c[0])).toEqual([
      { username: 'alice', password: 'Pw1!pw1!x', inhibit_login: true, initial_device_display_name: 'Vexlorin Desktop' },
      {
        username: 'alice',
        password: 'Pw1!pw1!x',
        inhibit_login: true,
        initial_device_display_name: 'Vexlorin Desktop',
        auth: { type: 'm.login.dummy', session: 'S1' },
      },
    ]);
  });

  test('a server that signs in anyway hands back the token of the device it made', async () => {
    const send = vi.fn<RegisterRequest>().mockResolvedValueOnce({ ...done, access_token: 'tok', device_id: 'DEV' });
    await expect(runRegistration(send, input)).resolves.toEqual({ userId: '@alice:hs', accessToken: 'tok' });
  });

  test('two stages: a 401 that completes the middle stage goes on with the next', async () => {
    const send = vi
      .fn<RegisterRequest>()
      .mockRejectedValueOnce(uia([['m.login.registration_token', 'm.login.dummy']]))
      .mockRejectedValueOnce(uia([['m.login.registration_token', 'm.login.dummy']], { completed: ['m.login.registration_token'] }))
      .mockResolvedValueOnce(done);
    await runRegistration(send, input);
    expect(send.mock.calls.map((c) => c[0].auth)).toEqual([
      undefined,
      { type: 'm.login.registration_token', session: 'S1', token: 't0k' },
      { type: 'm.login.dummy', session: 'S1' },
    ]);
  });

  test.each([
    [
      'registration disabled',
      [Object.assign(new Error('x'), { httpStatus: 403, data: { error: 'Registration has been disabled' } })],
      REGISTRATION_DISABLED_TEXT,
    ],
    ['no flows in the answer', [Object.assign(new Error('Server said no'), { httpStatus: 400, data: { error: 'Bad user name' } })], 'Server said no'],
    ['only unsupported stages', [uia([['m.login.recaptcha']])], UNSUPPORTED_STAGES_TEXT],
    [
      'a stage request fails',
      [uia([['m.login.dummy']]), Object.assign(new Error('M_USER_IN_USE'), { httpStatus: 400, data: { error: 'User ID already taken.' } })],
      'M_USER_IN_USE',
    ],
    ['stages used up', [uia([['m.login.dummy']]), {}], NOT_COMPLETED_TEXT],
    ['success without a user id', [null], NO_USER_ID_TEXT],
  ])('%s', async (_name, answers, message) => {
    const send = vi.fn<RegisterRequest>();
    for (const a of answers) {
      if (a instanceof Error) send.mockRejectedValueOnce(a);
      else send.mockResolvedValueOnce((a ?? { home_server: 'hs' }) as Record<string, unknown>);
    }
    await expect(runRegistration(send, input)).rejects.toThrow(message);
  });

  test('a token flow with an empty token fails before any further request', async () => {
    const send = vi.fn<RegisterRequest>().mockRejectedValueOnce(uia([['m.login.email.identity'], ['m.login.registration_token']]));
    await expect(runRegistration(send, { ...input, token: '   ' })).rejects.toThrow(TOKEN_REQUIRED_TEXT);
    expect(send).toHaveBeenCalledTimes(1);
  });
});

test.each([
  ['Abcdefg1!', true, { minChars: true, lowercase: true, uppercase: true, number: true, symbol: true }],
  ['abcdefgh', false, { minChars: true, lowercase: true, uppercase: false, number: false, symbol: false }],
  ['A1!', false, { minChars: false, lowercase: false, uppercase: true, number: true, symbol: true }],
])('password %j meets all rules: %s', (pw, all, rules) => {
  expect(checkPassword(pw)).toEqual(rules);
  expect(allRulesMet(checkPassword(pw))).toBe(all);
});

test.each([
  ['https://Matrix.ORG/', 'matrix.org'],
  ['matrix.org', 'matrix.org'],
  ['http://127.0.0.1:8008', '127.0.0.1'],
  ['', ''],
  ['https://bad host', 'https://bad host'],
])('host name of %j is %j', (field, host) => {
  expect(homeserverHostName(field)).toBe(host);
});

test.each([
  ['@alice:example.org', 'alice'],
  ['alice', 'alice'],
  ['@bob', 'bob'],
])('local part of %j is %j', (id, local) => {
  expect(localPartOf(id)).toBe(local);
});

test('the probe endpoint drops one trailing slash', () => {
  expect(registerEndpoint('https://hs.test/')).toBe('https://hs.test/_matrix/client/v3/register');
  expect(registerEndpoint('https://hs.test')).toBe('https://hs.test/_matrix/client/v3/register');
});
