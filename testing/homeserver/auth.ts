// Discovery, versions, capabilities, login, logout, whoami, registration and OpenID tokens.

import { badJson, forbidden, MatrixError, missingParam, notFound, unknown } from './errors';
import type { Homeserver } from './homeserver';
import type { RequestContext } from './context';
import { SUPPORTED_ROOM_VERSIONS } from './room-actions';
import { randomAlpha, type Json } from './store';

const C = '/_matrix/client';
const SPEC_VERSIONS = [
  'r0.0.1',
  'r0.1.0',
  'r0.2.0',
  'r0.3.0',
  'r0.4.0',
  'r0.5.0',
  'r0.6.0',
  'r0.6.1',
  'v1.1',
  'v1.2',
  'v1.3',
  'v1.4',
  'v1.5',
  'v1.6',
  'v1.7',
  'v1.8',
  'v1.9',
  'v1.10',
  'v1.11',
  'v1.12',
];
const LOCALPART = /^[a-z0-9._=\-/+]+$/;

export function registerAuthRoutes(hs: Homeserver): void {
  const r = hs.router;

  r.add('GET', '/.well-known/matrix/client', () => {
    if (hs.config.wellKnown === null) throw notFound('No .well-known configured');
    return { 'm.homeserver': { base_url: hs.baseUrl }, ...hs.config.wellKnown };
  });

  r.add('GET', `${C}/versions`, () => ({
    versions: SPEC_VERSIONS.slice(0, SPEC_VERSIONS.indexOf(hs.config.strictFilters ? 'v1.3' : hs.config.authenticatedMedia ? 'v1.12' : 'v1.10') + 1),
    unstable_features: {
      'org.matrix.msc3575': false,
      'org.matrix.msc2666.query_mutual_rooms': false,
      'org.matrix.msc3916.stable': hs.config.authenticatedMedia,
      'org.matrix.msc3882': false,
      'org.matrix.msc3773': false,
    },
  }));

  r.addVersions('GET', ['r0', 'v3'], `${C}/{version}/capabilities`, (ctx) => {
    ctx.session();
    const available: Record<string, string> = {};
    for (const v of SUPPORTED_ROOM_VERSIONS) available[v] = 'stable';
    return {
      capabilities: {
        'm.room_versions': { default: hs.config.defaultRoomVersion, available },
        'm.change_password': { enabled: true },
        'm.set_displayname': { enabled: true },
        'm.set_avatar_url': { enabled: true },
        'm.3pid_changes': { enabled: false },
        'm.get_login_token': { enabled: false },
      },
    };
  });

  r.addVersions('GET', ['r0', 'v3'], `${C}/{version}/login`, () => ({
    flows: [{ type: 'm.login.password' }],
  }));

  r.addVersions('POST', ['r0', 'v3'], `${C}/{version}/login`, (ctx) => login(hs, ctx));

  r.addVersions('POST', ['r0', 'v3'], `${C}/{version}/logout`, (ctx) => {
    const s = ctx.session();
    hs.store.deleteDevice(s.user, s.device.deviceId);
    return {};
  });

  r.addVersions('POST', ['r0', 'v3'], `${C}/{version}/logout/all`, (ctx) => {
    const s = ctx.session();
    for (const id of [...s.user.devices.keys()]) hs.store.deleteDevice(s.user, id);
    return {};
  });

  r.addVersions('GET', ['r0', 'v3'], `${C}/{version}/account/whoami`, (ctx) => {
    const s = ctx.session();
    return { user_id: s.user.userId, device_id: s.device.deviceId, is_guest: false };
  });

  r.addVersions('POST', ['r0', 'v3'], `${C}/{version}/account/password`, (ctx) => {
    const s = ctx.session();
    const body = ctx.uiaBody('change_password', [['m.login.password']], s.user);
    if (typeof body.new_password !== 'string' || body.new_password === '') throw missingParam('Missing param new_password');
    s.user.password = body.new_password;
    if (body.logout_devices !== false) {
      for (const id of [...s.user.devices.keys()]) if (id !== s.device.deviceId) hs.store.deleteDevice(s.user, id);
    }
    return {};
  });

  r.addVersions('POST', ['r0', 'v3'], `${C}/{version}/register`, (ctx) => register(hs, ctx));

  r.addVersions('GET', ['r0', 'v3'], `${C}/{version}/register/available`, (ctx) => {
    const name = ctx.query.get('username');
    if (name === null) throw missingParam("Missing string query parameter 'username'");
    checkLocalpart(hs, name);
    return { available: true };
  });

  r.add('GET', `${C}/v1/register/m.login.registration_token/validity`, (ctx) => {
    const token = ctx.query.get('token');
    if (token === null) throw missingParam("Missing string query parameter 'token'");
    if (hs.config.registration !== 'token') throw forbidden('Registration tokens are not enabled');
    const uses = hs.config.registrationTokens.get(token);
    return { valid: uses !== undefined && (uses === null || uses > 0) };
  });

  r.addVersions('POST', ['r0', 'v3'], `${C}/{version}/user/{userId}/openid/request_token`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'request openid tokens');
    ctx.json();
    const token = randomAlpha(24);
    hs.store.openIdTokens.set(token, { userId: s.user.userId, expires: Date.now() + 3_600_000 });
    return { access_token: token, token_type: 'Bearer', matrix_server_name: hs.config.serverName, expires_in: 3600 };
  });

  // What a call server asks to confirm an OpenID token.
  r.add('GET', '/_matrix/federation/v1/openid/userinfo', (ctx) => {
    const token = ctx.query.get('access_token') ?? '';
    const found = hs.store.openIdTokens.get(token);
    if (!found || found.expires < Date.now()) throw new MatrixError(401, 'M_UNKNOWN_TOKEN', 'Access Token unknown or expired');
    return { sub: found.userId };
  });
}

function login(hs: Homeserver, ctx: RequestContext): Json {
  const body = ctx.json();
  if (body.type !== 'm.login.password') {
    if (typeof body.type !== 'string') throw badJson('Missing login type');
    throw unknown('Unknown login type');
  }
  let named: unknown;
  if (body.identifier !== undefined) {
    const id = body.identifier;
    if (!id || typeof id !== 'object') throw badJson('Invalid identifier');
    if (id.type !== 'm.id.user') throw unknown('Unknown login identifier type');
    named = id.user;
  } else {
    named = body.user;
  }
  if (typeof named !== 'string' || typeof body.password !== 'string') throw missingParam('Missing parameters');
  const userId = named.startsWith('@') ? named.toLowerCase() : hs.store.userId(named.toLowerCase());
  const user = hs.store.users.get(userId);
  if (!user || user.deactivated || user.password !== body.password) throw forbidden('Invalid username or password');
  if (body.device_id !== undefined && (typeof body.device_id !== 'string' || body.device_id === '')) throw badJson('Invalid device_id');
  const { device, accessToken } = hs.store.createDevice(user, body.device_id, stringOrUndefined(body.initial_device_display_name));
  return {
    user_id: user.userId,
    access_token: accessToken,
    device_id: device.deviceId,
    home_server: hs.config.serverName,
    well_known: { 'm.homeserver': { base_url: hs.baseUrl } },
  };
}

function checkLocalpart(hs: Homeserver, name: string): void {
  if (name === '' || !LOCALPART.test(name)) {
    throw new MatrixError(400, 'M_INVALID_USERNAME', "User ID can only contain characters a-z, 0-9, or '=_-./+'");
  }
  if (name.startsWith('_')) throw new MatrixError(400, 'M_EXCLUSIVE', 'This user ID is reserved');
  if (hs.store.users.has(hs.store.userId(name))) throw new MatrixError(400, 'M_USER_IN_USE', 'User ID already taken.');
}

function register(hs: Homeserver, ctx: RequestContext): Json {
  const kind = ctx.query.get('kind') ?? 'user';
  if (kind === 'guest') throw new MatrixError(403, 'M_GUEST_ACCESS_FORBIDDEN', 'Guest access is disabled');
  if (kind !== 'user') throw new MatrixError(400, 'M_UNKNOWN', `Invalid kind ${kind}`);
  const body = ctx.json();
  if (hs.config.registration === 'disabled') throw forbidden('Registration has been disabled');
  if (body.username !== undefined) {
    if (typeof body.username !== 'string') throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid username');
    checkLocalpart(hs, body.username.toLowerCase());
  }
  if (body.password !== undefined && (typeof body.password !== 'string' || body.password.length > 512)) {
    throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid password');
  }
  const stages = hs.config.registration === 'token' ? [['m.login.registration_token']] : [['m.login.dummy']];
  const full = ctx.uiaBody('register', stages);
  if (typeof full.password !== 'string' || full.password === '') throw missingParam('Missing param password');
  let localpart: string;
  if (typeof full.username === 'string') {
    localpart = full.username.toLowerCase();
    checkLocalpart(hs, localpart);
  } else {
    do localpart = String(1000 + Math.floor(Math.random() * 9_000_000));
    while (hs.store.users.has(hs.store.userId(localpart)));
  }
  const user = hs.store.createUser(localpart, full.password);
  if (full.inhibit_login === true) return { user_id: user.userId, home_server: hs.config.serverName };
  const { device, accessToken } = hs.store.createDevice(
    user,
    typeof full.device_id === 'string' && full.device_id !== '' ? full.device_id : undefined,
    stringOrUndefined(full.initial_device_display_name),
  );
  return { user_id: user.userId, access_token: accessToken, device_id: device.deviceId, home_server: hs.config.serverName };
}

const stringOrUndefined = (v: unknown) => (typeof v === 'string' ? v : undefined);
