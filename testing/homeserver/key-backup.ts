// Server-side key backup: versions and the keys in them, at all three levels.

import { badJson, MatrixError, missingParam, notFound } from './errors';
import type { Homeserver } from './homeserver';
import type { RequestContext } from './context';
import type { Backup, Json, User } from './store';

const C = '/_matrix/client';
const V = ['r0', 'v3', 'unstable'];

function current(user: User): Backup | undefined {
  for (let i = user.backups.length - 1; i >= 0; i -= 1) if (!user.backups[i].deleted) return user.backups[i];
  return undefined;
}

function count(b: Backup): number {
  let n = 0;
  for (const sessions of b.rooms.values()) n += sessions.size;
  return n;
}

function versionJson(b: Backup): Json {
  return { algorithm: b.algorithm, auth_data: b.authData, count: count(b), etag: String(b.etag), version: b.version };
}

/** Whether `incoming` should replace `existing`, as the backup rules order them. */
function better(incoming: Json, existing: Json | undefined): boolean {
  if (!existing) return true;
  if (incoming.is_verified !== existing.is_verified) return incoming.is_verified === true;
  if (incoming.first_message_index !== existing.first_message_index) return incoming.first_message_index < existing.first_message_index;
  return incoming.forwarded_count < existing.forwarded_count;
}

function validKeyData(k: unknown): k is Json {
  if (!k || typeof k !== 'object') return false;
  const o = k as Json;
  return (
    Number.isInteger(o.first_message_index) &&
    Number.isInteger(o.forwarded_count) &&
    typeof o.is_verified === 'boolean' &&
    typeof o.session_data === 'object' &&
    o.session_data !== null
  );
}

export function registerKeyBackupRoutes(hs: Homeserver): void {
  const r = hs.router;

  const parseVersionBody = (body: Json) => {
    if (typeof body.algorithm !== 'string') throw badJson('Missing algorithm');
    if (!body.auth_data || typeof body.auth_data !== 'object') throw badJson('Missing auth_data');
  };

  r.addVersions('POST', V, `${C}/{version}/room_keys/version`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    parseVersionBody(body);
    const b: Backup = {
      version: String(s.user.backups.length + 1),
      algorithm: body.algorithm,
      authData: body.auth_data,
      etag: 0,
      deleted: false,
      rooms: new Map(),
    };
    s.user.backups.push(b);
    return { version: b.version };
  });

  r.addVersions('GET', V, `${C}/{version}/room_keys/version`, (ctx) => {
    const b = current(ctx.session().user);
    if (!b) throw notFound('No backup found');
    return versionJson(b);
  });

  const byVersion = (user: User, version: string): Backup => {
    const b = user.backups.find((x) => x.version === version && !x.deleted);
    if (!b) throw notFound('Unknown backup version');
    return b;
  };

  r.addVersions('GET', V, `${C}/{version}/room_keys/version/{backupVersion}`, (ctx) => {
    return versionJson(byVersion(ctx.session().user, ctx.params.backupVersion));
  });

  r.addVersions('PUT', V, `${C}/{version}/room_keys/version/{backupVersion}`, (ctx) => {
    const s = ctx.session();
    const b = byVersion(s.user, ctx.params.backupVersion);
    const body = ctx.json();
    parseVersionBody(body);
    if (body.version !== undefined && body.version !== b.version) throw new MatrixError(400, 'M_INVALID_PARAM', 'Version in body does not match');
    if (body.algorithm !== b.algorithm) throw new MatrixError(400, 'M_INVALID_PARAM', 'Algorithm does not match');
    b.authData = body.auth_data;
    return {};
  });

  r.addVersions('DELETE', V, `${C}/{version}/room_keys/version/{backupVersion}`, (ctx) => {
    const b = byVersion(ctx.session().user, ctx.params.backupVersion);
    b.deleted = true;
    b.rooms.clear();
    return {};
  });

  const writable = (ctx: RequestContext): { user: User; backup: Backup } => {
    const s = ctx.session();
    const version = ctx.query.get('version');
    if (version === null) throw missingParam("Missing string query parameter 'version'");
    const cur = current(s.user);
    if (!cur) throw notFound('No backup found');
    if (cur.version !== version) {
      throw new MatrixError(403, 'M_WRONG_ROOM_KEYS_VERSION', 'Wrong room keys version', { current_version: cur.version });
    }
    return { user: s.user, backup: cur };
  };
  const readable = (ctx: RequestContext): Backup => {
    const s = ctx.session();
    const version = ctx.query.get('version');
    if (version === null) throw missingParam("Missing string query parameter 'version'");
    return byVersion(s.user, version);
  };

  const put = (b: Backup, roomId: string, sessionId: string, data: unknown) => {
    if (!validKeyData(data)) throw badJson(`Invalid key data for session ${sessionId}`);
    let sessions = b.rooms.get(roomId);
    if (!sessions) b.rooms.set(roomId, (sessions = new Map()));
    if (better(data, sessions.get(sessionId))) {
      sessions.set(sessionId, data);
      return true;
    }
    return false;
  };
  const putRooms = (b: Backup, rooms: unknown) => {
    if (!rooms || typeof rooms !== 'object') throw badJson('Missing rooms');
    let changed = false;
    for (const [roomId, room] of Object.entries(rooms as Json)) {
      const sessions = (room as Json)?.sessions;
      if (!sessions || typeof sessions !== 'object') throw badJson(`Missing sessions for ${roomId}`);
      for (const [sessionId, data] of Object.entries(sessions as Json)) changed = put(b, roomId, sessionId, data) || changed;
    }
    if (changed) b.etag += 1;
    return { etag: String(b.etag), count: count(b) };
  };

  r.addVersions('PUT', V, `${C}/{version}/room_keys/keys`, (ctx) => {
    const { backup } = writable(ctx);
    return putRooms(backup, ctx.json().rooms);
  });
  r.addVersions('PUT', V, `${C}/{version}/room_keys/keys/{roomId}`, (ctx) => {
    const { backup } = writable(ctx);
    return putRooms(backup, { [ctx.params.roomId]: ctx.json() });
  });
  r.addVersions('PUT', V, `${C}/{version}/room_keys/keys/{roomId}/{sessionId}`, (ctx) => {
    const { backup } = writable(ctx);
    return putRooms(backup, { [ctx.params.roomId]: { sessions: { [ctx.params.sessionId]: ctx.json() } } });
  });

  const roomJson = (sessions: Map<string, Json> | undefined) => ({ sessions: Object.fromEntries(sessions ?? []) });
  r.addVersions('GET', V, `${C}/{version}/room_keys/keys`, (ctx) => {
    const b = readable(ctx);
    return { rooms: Object.fromEntries([...b.rooms].filter(([, s]) => s.size > 0).map(([id, s]) => [id, roomJson(s)])) };
  });
  r.addVersions('GET', V, `${C}/{version}/room_keys/keys/{roomId}`, (ctx) => roomJson(readable(ctx).rooms.get(ctx.params.roomId)));
  r.addVersions('GET', V, `${C}/{version}/room_keys/keys/{roomId}/{sessionId}`, (ctx) => {
    const data = readable(ctx).rooms.get(ctx.params.roomId)?.get(ctx.params.sessionId);
    if (!data) throw notFound('No room_keys found');
    return data;
  });

  const remove = (ctx: RequestContext, roomId?: string, sessionId?: string) => {
    const { backup } = writable(ctx);
    if (roomId === undefined) backup.rooms.clear();
    else if (sessionId === undefined) backup.rooms.delete(roomId);
    else backup.rooms.get(roomId)?.delete(sessionId);
    backup.etag += 1;
    return { etag: String(backup.etag), count: count(backup) };
  };
  r.addVersions('DELETE', V, `${C}/{version}/room_keys/keys`, (ctx) => remove(ctx));
  r.addVersions('DELETE', V, `${C}/{version}/room_keys/keys/{roomId}`, (ctx) => remove(ctx, ctx.params.roomId));
  r.addVersions('DELETE', V, `${C}/{version}/room_keys/keys/{roomId}/{sessionId}`, (ctx) => remove(ctx, ctx.params.roomId, ctx.params.sessionId));
}
