// The test control API under `/_test/`, for tests that drive the server from another process:
// seeding, the request log, faults, rate limits and configuration. Every call needs the
// header `X-Test-Control` with the server's control token.

import { timingSafeEqual } from 'node:crypto';
import { MatrixError, forbidden, notFound } from './errors';
import type { Homeserver } from './homeserver';
import { Reply, type RequestContext } from './context';
import type { FaultSpec } from './faults';
import { serializeEvent } from './timeline';
import type { Json } from './store';

const T = '/_test';

export function registerControlRoutes(hs: Homeserver): void {
  const r = hs.router;

  const guarded = (handler: (ctx: RequestContext) => unknown) => (ctx: RequestContext) => {
    const given = Buffer.from(String(ctx.req.headers['x-test-control'] ?? ''));
    const expected = Buffer.from(hs.config.controlToken);
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) throw forbidden('Missing or wrong X-Test-Control');
    try {
      return handler(ctx);
    } catch (e) {
      if (e instanceof MatrixError) throw e;
      throw new MatrixError(400, 'M_UNKNOWN', e instanceof Error ? e.message : String(e));
    }
  };
  const add = (method: string, path: string, handler: (ctx: RequestContext) => unknown) => r.add(method, `${T}${path}`, guarded(handler));

  add('GET', '/health', () => ({ url: hs.baseUrl, server_name: hs.config.serverName }));

  add('POST', '/users', (ctx) => {
    const b = ctx.json();
    const u = hs.seed.user({
      username: b.username,
      password: b.password,
      displayname: b.displayname,
      deviceId: b.device_id,
      deviceName: b.device_name,
    });
    return { user_id: u.userId, password: u.password, access_token: u.accessToken, device_id: u.deviceId };
  });
  add('POST', '/login', (ctx) => {
    const b = ctx.json();
    const s = hs.seed.login(b.user, b.device_id, b.device_name);
    return { access_token: s.accessToken, device_id: s.deviceId };
  });
  add('PUT', '/users/{userId}/account_data/{type}', (ctx) => {
    const b = ctx.json();
    hs.seed.accountData(ctx.params.userId, ctx.params.type, b.content ?? {}, b.room_id);
    return {};
  });

  add('POST', '/rooms', (ctx) => ({ room_id: hs.seed.room(ctx.json() as never) }));
  add('POST', '/spaces', (ctx) => ({ room_id: hs.seed.space(ctx.json() as never) }));
  add('POST', '/rooms/{roomId}/join', (ctx) => {
    const b = ctx.json();
    hs.seed.join(ctx.params.roomId, b.user, b.inviter);
    return {};
  });
  add('POST', '/rooms/{roomId}/leave', (ctx) => {
    hs.seed.leave(ctx.params.roomId, ctx.json().user);
    return {};
  });
  add('POST', '/rooms/{roomId}/children', (ctx) => {
    const b = ctx.json();
    return { event_id: hs.seed.addChild(ctx.params.roomId, b.child, b.sender, b.content ?? {}) };
  });
  add('POST', '/rooms/{roomId}/events', (ctx) => {
    const b = ctx.json();
    return {
      event_id: hs.seed.event({
        roomId: ctx.params.roomId,
        sender: b.sender,
        type: b.type,
        content: b.content ?? {},
        stateKey: b.state_key,
        ts: b.origin_server_ts,
      }),
    };
  });
  add('POST', '/rooms/{roomId}/messages', (ctx) => {
    const b = ctx.json();
    return { event_ids: hs.seed.messages(ctx.params.roomId, b.sender, b.count ?? 1, b.prefix ?? 'message') };
  });
  add('POST', '/rooms/{roomId}/redact', (ctx) => {
    const b = ctx.json();
    return { event_id: hs.seed.redact(ctx.params.roomId, b.sender, b.event_id, b.reason) };
  });
  add('GET', '/rooms/{roomId}/events', (ctx) => {
    const room = hs.store.rooms.get(ctx.params.roomId);
    if (!room) throw notFound('Unknown room');
    return { events: room.events.map((e) => serializeEvent(hs.store, room, e)) };
  });
  add('POST', '/media', (ctx) => {
    const uploader = ctx.query.get('uploader');
    if (!uploader) throw new MatrixError(400, 'M_MISSING_PARAM', 'uploader is required');
    const uri = hs.seed.media({
      data: ctx.rawBody,
      contentType: String(ctx.req.headers['content-type'] ?? 'application/octet-stream'),
      filename: ctx.query.get('filename') ?? undefined,
      uploader,
    });
    return { content_uri: uri };
  });

  add('GET', '/requests', (ctx) => {
    const after = ctx.intParam('after', 0)!;
    return { requests: hs.requests.filter((q) => q.seq > after) };
  });
  add('DELETE', '/requests', () => {
    hs.requests.length = 0;
    return {};
  });

  add('GET', '/faults', () => ({ faults: hs.faults.active.map((f) => ({ ...f, path: f.path instanceof RegExp ? f.path.source : f.path })) }));
  add('POST', '/faults', (ctx) => ({ id: hs.faults.add(faultFromJson(ctx.json())) }));
  add('DELETE', '/faults/{id}', (ctx) => {
    if (!hs.faults.remove(Number(ctx.params.id))) throw notFound('Unknown fault');
    return {};
  });
  add('POST', '/faults/{id}/release', (ctx) => {
    if (!hs.faults.release(Number(ctx.params.id))) throw notFound('Unknown fault');
    return {};
  });
  add('DELETE', '/faults', () => {
    hs.faults.clear();
    return {};
  });
  add('POST', '/rate_limit', (ctx) => {
    const b = ctx.json();
    const id = hs.faults.rateLimit({ method: b.method, path: b.regex ? new RegExp(b.path) : b.path, retryAfterMs: b.retry_after_ms, times: b.times });
    return { id };
  });

  add('POST', '/config', (ctx) => {
    applyConfig(hs, ctx.json());
    return new Reply(200, {});
  });
}

function faultFromJson(b: Json): FaultSpec {
  if (typeof b.path !== 'string') throw new MatrixError(400, 'M_MISSING_PARAM', 'path is required');
  return {
    method: b.method,
    path: b.regex ? new RegExp(b.path) : b.path,
    status: b.status,
    body: b.body,
    headers: b.headers,
    delayMs: b.delay_ms,
    drop: b.drop,
    hold: b.hold,
    deferMs: b.defer_ms,
    times: b.times,
  };
}

/** Changes settings of a running server (JSON names as in the control API). */
export function applyConfig(hs: Homeserver, b: Json): void {
  const c = hs.config;
  if (b.registration !== undefined) {
    if (!['open', 'token', 'disabled'].includes(b.registration))
      throw new MatrixError(400, 'M_INVALID_PARAM', 'registration: open, token or disabled');
    c.registration = b.registration;
  }
  if (b.registration_tokens !== undefined) {
    c.registrationTokens = new Map(Object.entries(b.registration_tokens as Record<string, number | null>));
  }
  if (b.well_known !== undefined) c.wellKnown = b.well_known;
  if (b.upload_size_limit !== undefined) c.uploadSizeLimit = Number(b.upload_size_limit);
  if (b.legacy_media !== undefined) c.legacyMedia = b.legacy_media === 'frozen' ? 'frozen' : 'serve';
  if (b.authenticated_media !== undefined) c.authenticatedMedia = Boolean(b.authenticated_media);
  if (b.server_side_edits !== undefined) c.serverSideEdits = Boolean(b.server_side_edits);
  if (b.turn_server !== undefined) c.turnServer = b.turn_server;
  if (b.user_directory_search_all !== undefined) c.userDirectorySearchAll = Boolean(b.user_directory_search_all);
  if (b.cross_signing_first_upload_auth !== undefined) c.crossSigningFirstUploadAuth = Boolean(b.cross_signing_first_upload_auth);
  if (b.strict_filters !== undefined) c.strictFilters = Boolean(b.strict_filters);
  if (b.presence_profile !== undefined) c.presenceProfile = Boolean(b.presence_profile);
}
