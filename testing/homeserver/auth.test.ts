import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startHomeserver, type StartedHomeserver } from './index';

let hs: StartedHomeserver;

beforeAll(async () => {
  hs = await startHomeserver({ registrationTokens: { 'good-token': 1 } });
});
afterAll(() => hs.stop());

async function call(method: string, path: string, body?: unknown, token?: string) {
  const res = await fetch(hs.url + path, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: (await res.json()) as Record<string, any>, headers: res.headers };
}

const REGISTER = '/_matrix/client/v3/register';
let polls = 0;

describe('registration', () => {
  test('the dummy flow: a probe answers 401 with flows and session, the stage registers', async () => {
    hs.configure({ registration: 'open' });
    const probe = await call('POST', REGISTER, {});
    expect(probe.status).toBe(401);
    expect(probe.body.flows).toEqual([{ stages: ['m.login.dummy'] }]);
    expect(typeof probe.body.session).toBe('string');
    expect(probe.body.errcode).toBeUndefined();

    const body = { username: 'dana', password: 'Secret-1!', initial_device_display_name: 'Laptop' };
    const first = await call('POST', REGISTER, body);
    expect(first.status).toBe(401);
    const done = await call('POST', REGISTER, { ...body, auth: { type: 'm.login.dummy', session: first.body.session } });
    expect(done.status).toBe(200);
    expect(done.body).toMatchObject({ user_id: '@dana:localhost', home_server: 'localhost' });
    expect(done.body.access_token).toBeTruthy();

    const who = await call('GET', '/_matrix/client/v3/account/whoami', undefined, done.body.access_token);
    expect(who.body).toEqual({ user_id: '@dana:localhost', device_id: done.body.device_id, is_guest: false });

    const taken = await call('POST', REGISTER, { username: 'dana', password: 'x' });
    expect(taken).toMatchObject({ status: 400, body: { errcode: 'M_USER_IN_USE' } });
    const available = await call('GET', `${REGISTER}/available?username=dana`);
    expect(available).toMatchObject({ status: 400, body: { errcode: 'M_USER_IN_USE' } });
    const free = await call('GET', `${REGISTER}/available?username=erin`);
    expect(free).toMatchObject({ status: 200, body: { available: true } });
    const invalid = await call('POST', REGISTER, { username: 'Bad Name!', password: 'x' });
    expect(invalid.body.errcode).toBe('M_INVALID_USERNAME');
  });

  test('the token flow: a wrong token stays in the flow, a good one registers once', async () => {
    hs.configure({ registration: 'token' });
    const body = { username: 'frank', password: 'Secret-1!' };
    const probe = await call('POST', REGISTER, body);
    expect(probe.status).toBe(401);
    expect(probe.body.flows).toEqual([{ stages: ['m.login.registration_token'] }]);

    const wrong = await call('POST', REGISTER, { ...body, auth: { type: 'm.login.registration_token', token: 'nope', session: probe.body.session } });
    expect(wrong.status).toBe(401);
    expect(wrong.body).toMatchObject({ errcode: 'M_UNAUTHORIZED', session: probe.body.session });
    expect(wrong.body.flows).toEqual(probe.body.flows);

    const validity = await call('GET', '/_matrix/client/v1/register/m.login.registration_token/validity?token=good-token');
    expect(validity.body).toEqual({ valid: true });

    const ok = await call('POST', REGISTER, {
      ...body,
      auth: { type: 'm.login.registration_token', token: 'good-token', session: probe.body.session },
    });
    expect(ok.status).toBe(200);
    expect(ok.body.user_id).toBe('@frank:localhost');

    // The token had one use.
    const again = await call('POST', REGISTER, {
      username: 'gina',
      password: 'x',
      auth: { type: 'm.login.registration_token', token: 'good-token' },
    });
    expect(again).toMatchObject({ status: 401, body: { errcode: 'M_UNAUTHORIZED' } });
    const dummy = await call('POST', REGISTER, { username: 'gina', password: 'x', auth: { type: 'm.login.dummy' } });
    expect(dummy.status).toBe(400);
  });

  test('inhibit_login creates the account without a device or token', async () => {
    hs.configure({ registration: 'open' });
    const body = { username: 'quiet', password: 'Secret-1!', inhibit_login: true };
    const first = await call('POST', REGISTER, body);
    const done = await call('POST', REGISTER, { ...body, auth: { type: 'm.login.dummy', session: first.body.session } });
    expect(done).toMatchObject({ status: 200, body: { user_id: '@quiet:localhost', home_server: 'localhost' } });
    expect(done.body.access_token).toBeUndefined();
    expect(done.body.device_id).toBeUndefined();
    expect(hs.store.users.get('@quiet:localhost')!.devices.size).toBe(0);
  });

  test('disabled registration answers 403 with the text clients look for', async () => {
    hs.configure({ registration: 'disabled' });
    const probe = await call('POST', REGISTER, {});
    expect(probe).toMatchObject({ status: 403, body: { errcode: 'M_FORBIDDEN', error: 'Registration has been disabled' } });
    hs.configure({ registration: 'open' });
  });
});

describe('login and devices', () => {
  test('password login with m.id.user, and bad credentials', async () => {
    hs.seed.user({ username: 'hank', password: 'pw-hank' });
    const ok = await call('POST', '/_matrix/client/v3/login', {
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: 'hank' },
      password: 'pw-hank',
      initial_device_display_name: 'Desk',
    });
    expect(ok.status).toBe(200);
    expect(ok.body.user_id).toBe('@hank:localhost');
    const devices = await call('GET', '/_matrix/client/v3/devices', undefined, ok.body.access_token);
    expect(devices.body.devices.find((d: any) => d.device_id === ok.body.device_id).display_name).toBe('Desk');

    const bad = await call('POST', '/_matrix/client/v3/login', {
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: 'hank' },
      password: 'no',
    });
    expect(bad).toMatchObject({ status: 403, body: { errcode: 'M_FORBIDDEN' } });
    const noToken = await call('GET', '/_matrix/client/v3/account/whoami');
    expect(noToken).toMatchObject({ status: 401, body: { errcode: 'M_MISSING_TOKEN' } });
    const badToken = await call('GET', '/_matrix/client/v3/account/whoami', undefined, 'nonsense');
    expect(badToken).toMatchObject({ status: 401, body: { errcode: 'M_UNKNOWN_TOKEN' } });
  });

  test('deleting a device needs the password; it drops its token and keys and announces the change', async () => {
    const ivy = hs.seed.user({ username: 'ivy', password: 'pw-ivy' });
    const other = hs.seed.login('ivy', 'OTHERDEV');
    const path = '/_matrix/client/v3/devices/OTHERDEV';
    const sync0 = await call('GET', '/_matrix/client/v3/sync', undefined, ivy.accessToken);

    const first = await call('DELETE', path, {}, ivy.accessToken);
    expect(first.status).toBe(401);
    expect(first.body.flows).toEqual([{ stages: ['m.login.password'] }]);
    const session = first.body.session;

    const auth = (password: string) => ({ type: 'm.login.password', identifier: { type: 'm.id.user', user: ivy.userId }, password, session });
    const wrong = await call('DELETE', path, { auth: auth('wrong') }, ivy.accessToken);
    expect(wrong.status).toBe(401);
    expect(wrong.body).toMatchObject({ errcode: 'M_FORBIDDEN', session });
    expect(wrong.body.flows).toEqual([{ stages: ['m.login.password'] }]);

    const ok = await call('DELETE', path, { auth: auth('pw-ivy') }, ivy.accessToken);
    expect(ok.status).toBe(200);
    const gone = await call('GET', '/_matrix/client/v3/account/whoami', undefined, other.accessToken);
    expect(gone.body.errcode).toBe('M_UNKNOWN_TOKEN');
    const devices = await call('GET', '/_matrix/client/v3/devices', undefined, ivy.accessToken);
    expect(devices.body.devices.map((d: any) => d.device_id)).toEqual([ivy.deviceId]);

    const sync1 = await call('GET', `/_matrix/client/v3/sync?since=${sync0.body.next_batch}&timeout=0`, undefined, ivy.accessToken);
    expect(sync1.body.device_lists.changed).toContain(ivy.userId);
  });
});

describe('logout', () => {
  test('ends the device: its token is refused, its keys go, others hear of it; a second logout is refused', async () => {
    const kim = hs.seed.user({ username: 'kim', password: 'pw-kim' });
    const leaving = hs.seed.login('kim', 'LEAVING');
    hs.store.users.get(kim.userId)!.devices.get('LEAVING')!.keys = { device_id: 'LEAVING', user_id: kim.userId, algorithms: [], keys: {} };
    const since = (await call('GET', '/_matrix/client/v3/sync', undefined, kim.accessToken)).body.next_batch;

    expect(await call('POST', '/_matrix/client/v3/logout', {}, leaving.accessToken)).toMatchObject({ status: 200, body: {} });
    expect(await call('GET', '/_matrix/client/v3/account/whoami', undefined, leaving.accessToken)).toMatchObject({
      status: 401,
      body: { errcode: 'M_UNKNOWN_TOKEN' },
    });
    expect(await call('POST', '/_matrix/client/v3/logout', {}, leaving.accessToken)).toMatchObject({
      status: 401,
      body: { errcode: 'M_UNKNOWN_TOKEN' },
    });

    const devices = await call('GET', '/_matrix/client/v3/devices', undefined, kim.accessToken);
    expect(devices.body.devices.map((d: any) => d.device_id)).toEqual([kim.deviceId]);
    const keys = await call('POST', '/_matrix/client/v3/keys/query', { device_keys: { [kim.userId]: [] } }, kim.accessToken);
    expect(Object.keys(keys.body.device_keys[kim.userId])).not.toContain('LEAVING');
    const sync = await call('GET', `/_matrix/client/v3/sync?since=${since}&timeout=0`, undefined, kim.accessToken);
    expect(sync.body.device_lists.changed).toContain(kim.userId);
  });

  test.each([
    ['its device is deleted by another session', (userId: string, deviceId: string) => hs.store.deleteDevice(hs.store.users.get(userId)!, deviceId)],
    ['its token is revoked', (_userId: string, _deviceId: string, token: string) => hs.store.revokeToken(token)],
  ])('a /sync long poll in flight answers 401 M_UNKNOWN_TOKEN when %s', async (_name, end) => {
    const lou = hs.seed.user({ username: `lou${++polls}`, password: 'pw-lou' });
    const since = (await call('GET', '/_matrix/client/v3/sync', undefined, lou.accessToken)).body.next_batch;
    const started = Date.now();
    const poll = call('GET', `/_matrix/client/v3/sync?since=${since}&timeout=10000`, undefined, lou.accessToken);
    // the poll is waiting on the server
    await new Promise((r) => setTimeout(r, 300));
    end(lou.userId, lou.deviceId, lou.accessToken);
    expect(await poll).toMatchObject({ status: 401, body: { errcode: 'M_UNKNOWN_TOKEN', soft_logout: false } });
    expect(Date.now() - started).toBeLessThan(5_000);
    for (const path of [
      '/_matrix/client/v3/sync',
      '/_matrix/client/v3/account/whoami',
      '/_matrix/client/v3/devices',
      '/_matrix/client/v3/pushrules/',
    ]) {
      expect(await call('GET', path, undefined, lou.accessToken)).toMatchObject({ status: 401, body: { errcode: 'M_UNKNOWN_TOKEN' } });
    }
  });
});

describe('protocol surface', () => {
  test('CORS headers on answers, errors and preflight', async () => {
    const pre = await fetch(`${hs.url}/_matrix/client/v3/sync`, {
      method: 'OPTIONS',
      headers: { Origin: 'http://example.test', 'Access-Control-Request-Method': 'GET' },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get('access-control-allow-origin')).toBe('*');
    expect(pre.headers.get('access-control-allow-headers')).toContain('Authorization');
    const err = await call('GET', '/_matrix/client/v3/nothing-here');
    expect(err).toMatchObject({ status: 404, body: { errcode: 'M_UNRECOGNIZED' } });
    expect(err.headers.get('access-control-allow-origin')).toBe('*');
  });

  test('versions and well-known', async () => {
    const versions = await call('GET', '/_matrix/client/versions');
    expect(versions.body.versions).toEqual(expect.arrayContaining(['v1.1', 'v1.12']));
    hs.configure({ well_known: { 'org.matrix.msc4143.rtc_foci': [{ type: 'livekit', livekit_service_url: 'https://rtc.test' }] } });
    const wk = await call('GET', '/.well-known/matrix/client');
    expect(wk.body['m.homeserver'].base_url).toBe(hs.url);
    expect(wk.body['org.matrix.msc4143.rtc_foci'][0].type).toBe('livekit');
  });
});
