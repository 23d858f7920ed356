// Profile, presence, account data (global and per room), filters, push rules and TURN.

import { badJson, forbidden, MatrixError, notFound } from './errors';
import type { Homeserver } from './homeserver';
import { propagateProfile } from './room-actions';
import { refuseUnknownFilterFields } from './filter';
import type { Json, User } from './store';

const C = '/_matrix/client';
const V = ['r0', 'v3'];
const PRESENCE = ['online', 'offline', 'unavailable'];

export function registerAccountRoutes(hs: Homeserver): void {
  const r = hs.router;
  const store = hs.store;

  const profileOf = (userId: string): User => {
    const u = store.users.get(userId);
    if (!u || u.deactivated) throw notFound('Profile was not found');
    return u;
  };

  r.addVersions('GET', V, `${C}/{version}/profile/{userId}`, (ctx) => {
    const u = profileOf(ctx.params.userId);
    const out: Json = {};
    if (u.displayname !== undefined) out.displayname = u.displayname;
    if (u.avatarUrl !== undefined) out.avatar_url = u.avatarUrl;
    return out;
  });

  for (const [field, key] of [
    ['displayname', 'displayname'],
    ['avatar_url', 'avatarUrl'],
  ] as const) {
    r.addVersions('GET', V, `${C}/{version}/profile/{userId}/${field}`, (ctx) => {
      const u = profileOf(ctx.params.userId);
      if (u[key] === undefined) throw notFound('The requested profile key does not exist.');
      return { [field]: u[key] };
    });
    r.addVersions('PUT', V, `${C}/{version}/profile/{userId}/${field}`, (ctx) => {
      const s = ctx.session();
      if (s.user.userId !== ctx.params.userId) throw forbidden("Cannot set another user's " + field);
      const body = ctx.json();
      const value = body[field];
      if (value !== undefined && value !== null && typeof value !== 'string') throw badJson(`${field} must be a string`);
      if (typeof value === 'string' && value.length > 256 && field === 'displayname') {
        throw new MatrixError(400, 'M_TOO_LARGE', 'Displayname is too long (max 256)');
      }
      s.user[key] = typeof value === 'string' && value !== '' ? value : undefined;
      propagateProfile(store, s.user);
      return {};
    });
  }

  r.addVersions('GET', V, `${C}/{version}/presence/{userId}/status`, (ctx) => {
    const s = ctx.session();
    const u = store.users.get(ctx.params.userId);
    if (!u) throw notFound('Unknown user');
    if (!store.shareRoom(s.user.userId, u.userId)) throw forbidden('You are not allowed to see their presence.');
    return presenceContent(u, false);
  });

  r.addVersions('PUT', V, `${C}/{version}/presence/{userId}/status`, (ctx) => {
    const s = ctx.session();
    if (s.user.userId !== ctx.params.userId) throw forbidden('Can only set your own presence state');
    const body = ctx.json();
    if (!PRESENCE.includes(body.presence)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid presence state');
    if (body.status_msg !== undefined && body.status_msg !== null && typeof body.status_msg !== 'string') {
      throw badJson('status_msg must be a string');
    }
    setPresence(hs, s.user, body.presence, body.status_msg ?? undefined);
    return {};
  });

  // Account data.
  const checkType = (type: string) => {
    if (type === 'm.fully_read' || type === 'm.push_rules') {
      throw new MatrixError(405, 'M_BAD_JSON', `Cannot set ${type} through this API`);
    }
  };
  r.addVersions('PUT', V, `${C}/{version}/user/{userId}/account_data/{type}`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'add account data');
    checkType(ctx.params.type);
    store.setAccountData(s.user, ctx.params.type, ctx.json());
    return {};
  });
  r.addVersions('GET', V, `${C}/{version}/user/{userId}/account_data/{type}`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'get account data');
    const found = s.user.accountData.get(ctx.params.type);
    if (!found || Object.keys(found.content).length === 0) throw notFound('Account data not found');
    return found.content;
  });
  r.addVersions('DELETE', ['unstable/org.matrix.msc3391', 'v3'], `${C}/{version}/user/{userId}/account_data/{type}`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'delete account data');
    if (s.user.accountData.has(ctx.params.type)) store.setAccountData(s.user, ctx.params.type, {});
    return {};
  });
  r.addVersions('PUT', V, `${C}/{version}/user/{userId}/rooms/{roomId}/account_data/{type}`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'add account data');
    checkType(ctx.params.type);
    if (!ctx.params.roomId.startsWith('!')) throw new MatrixError(400, 'M_INVALID_PARAM', `${ctx.params.roomId} is not a valid room ID`);
    store.setAccountData(s.user, ctx.params.type, ctx.json(), ctx.params.roomId);
    return {};
  });
  r.addVersions('GET', V, `${C}/{version}/user/{userId}/rooms/{roomId}/account_data/{type}`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'get account data');
    const found = s.user.roomAccountData.get(ctx.params.roomId)?.get(ctx.params.type);
    if (!found || Object.keys(found.content).length === 0) throw notFound('Room account data not found');
    return found.content;
  });

  // Room tags, kept as the room account data `m.tag`.
  const tagsOf = (userId: string, roomId: string): Json => {
    const u = store.users.get(userId)!;
    return { ...(u.roomAccountData.get(roomId)?.get('m.tag')?.content.tags ?? {}) };
  };
  r.addVersions('GET', V, `${C}/{version}/user/{userId}/rooms/{roomId}/tags`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'get tags');
    return { tags: tagsOf(s.user.userId, ctx.params.roomId) };
  });
  r.addVersions('PUT', V, `${C}/{version}/user/{userId}/rooms/{roomId}/tags/{tag}`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'add tags');
    const body = ctx.json();
    if (body.order !== undefined && (typeof body.order !== 'number' || body.order < 0 || body.order > 1)) {
      throw badJson('order must be a number between 0 and 1');
    }
    const tags = tagsOf(s.user.userId, ctx.params.roomId);
    tags[ctx.params.tag] = body;
    store.setAccountData(s.user, 'm.tag', { tags }, ctx.params.roomId);
    return {};
  });
  r.addVersions('DELETE', V, `${C}/{version}/user/{userId}/rooms/{roomId}/tags/{tag}`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'remove tags');
    const tags = tagsOf(s.user.userId, ctx.params.roomId);
    delete tags[ctx.params.tag];
    store.setAccountData(s.user, 'm.tag', { tags }, ctx.params.roomId);
    return {};
  });

  // Filters.
  r.addVersions('POST', V, `${C}/{version}/user/{userId}/filter`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'create filters');
    const body = ctx.json();
    validateFilter(body);
    if (hs.config.strictFilters) refuseUnknownFilterFields(body);
    s.user.filters.push(body);
    return { filter_id: String(s.user.filters.length - 1) };
  });
  r.addVersions('GET', V, `${C}/{version}/user/{userId}/filter/{filterId}`, (ctx) => {
    const s = ctx.ownSession(ctx.params.userId, 'get filters');
    const f = /^\d+$/.test(ctx.params.filterId) ? s.user.filters[Number(ctx.params.filterId)] : undefined;
    if (!f) throw notFound('No such filter');
    return f;
  });

  // Push rules.
  r.addVersions('GET', V, `${C}/{version}/pushrules/`, (ctx) => ({ global: pushRules(ctx.session().user) }));
  r.addVersions('GET', V, `${C}/{version}/pushrules`, (ctx) => ({ global: pushRules(ctx.session().user) }));
  r.addVersions('GET', V, `${C}/{version}/pushrules/global/`, (ctx) => pushRules(ctx.session().user));
  r.addVersions(
    'GET',
    V,
    `${C}/{version}/pushrules/global/{kind}/{ruleId}`,
    (ctx) => findRule(ctx.session().user, ctx.params.kind, ctx.params.ruleId).rule,
  );
  r.addVersions('PUT', V, `${C}/{version}/pushrules/global/{kind}/{ruleId}`, (ctx) => {
    const s = ctx.session();
    const { kind, ruleId } = ctx.params;
    if (!RULE_KINDS.includes(kind)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Unknown rule kind');
    if (ruleId.startsWith('.')) throw new MatrixError(400, 'M_INVALID_PARAM', 'Cannot add a rule with a leading dot');
    const body = ctx.json();
    if (!Array.isArray(body.actions)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Missing actions');
    const rules = pushRules(s.user);
    const list: Json[] = rules[kind];
    const rule: Json = { rule_id: ruleId, default: false, enabled: true, actions: body.actions };
    if (kind === 'override' || kind === 'underride') rule.conditions = body.conditions ?? [];
    if (kind === 'content') {
      if (typeof body.pattern !== 'string') throw new MatrixError(400, 'M_INVALID_PARAM', 'Missing pattern');
      rule.pattern = body.pattern;
    }
    const existing = list.findIndex((x) => x.rule_id === ruleId);
    if (existing >= 0) list.splice(existing, 1);
    const before = ctx.query.get('before');
    const after = ctx.query.get('after');
    const anchor = before ?? after;
    if (anchor !== null) {
      const i = list.findIndex((x) => x.rule_id === anchor);
      if (i < 0) throw new MatrixError(404, 'M_UNKNOWN', 'before/after rule not found');
      list.splice(before !== null ? i : i + 1, 0, rule);
    } else {
      const firstDefault = list.findIndex((x) => x.default);
      list.splice(firstDefault < 0 || kind !== 'override' ? list.length : firstDefault, 0, rule);
      if (kind !== 'override' && kind !== 'underride') list.sort((a, b) => Number(a.default) - Number(b.default));
    }
    savePushRules(hs, s.user, rules);
    return {};
  });
  r.addVersions('DELETE', V, `${C}/{version}/pushrules/global/{kind}/{ruleId}`, (ctx) => {
    const s = ctx.session();
    const { list, rule, rules } = findRule(s.user, ctx.params.kind, ctx.params.ruleId);
    if (rule.default) throw new MatrixError(400, 'M_UNKNOWN', 'Cannot delete a default rule');
    list.splice(list.indexOf(rule), 1);
    savePushRules(hs, s.user, rules);
    return {};
  });
  for (const attr of ['enabled', 'actions'] as const) {
    r.addVersions('GET', V, `${C}/{version}/pushrules/global/{kind}/{ruleId}/${attr}`, (ctx) => {
      const { rule } = findRule(ctx.session().user, ctx.params.kind, ctx.params.ruleId);
      return { [attr]: rule[attr] };
    });
    r.addVersions('PUT', V, `${C}/{version}/pushrules/global/{kind}/{ruleId}/${attr}`, (ctx) => {
      const s = ctx.session();
      const { rule, rules } = findRule(s.user, ctx.params.kind, ctx.params.ruleId);
      const body = ctx.json();
      if (attr === 'enabled' && typeof body.enabled !== 'boolean') throw new MatrixError(400, 'M_INVALID_PARAM', 'enabled must be a boolean');
      if (attr === 'actions' && !Array.isArray(body.actions)) throw new MatrixError(400, 'M_INVALID_PARAM', 'actions must be a list');
      rule[attr] = body[attr];
      savePushRules(hs, s.user, rules);
      return {};
    });
  }

  r.addVersions('GET', V, `${C}/{version}/voip/turnServer`, (ctx) => {
    ctx.session();
    return hs.config.turnServer;
  });

  // Clients ask for these at start; no third-party ids or pushers exist here.
  r.addVersions('GET', V, `${C}/{version}/account/3pid`, (ctx) => {
    ctx.session();
    return { threepids: [] };
  });
  r.addVersions('GET', V, `${C}/{version}/pushers`, (ctx) => {
    ctx.session();
    return { pushers: [] };
  });
}

/** A user's presence; `withProfile` adds their name and avatar, as `/sync` may. */
export function presenceContent(u: User, withProfile: boolean): Json {
  const ago = Math.max(0, Date.now() - u.presence.lastActive);
  const out: Json = { presence: u.presence.presence, last_active_ago: ago };
  if (u.presence.presence === 'online') out.currently_active = ago < 60_000;
  if (u.presence.statusMsg !== undefined) out.status_msg = u.presence.statusMsg;
  if (withProfile) {
    if (u.displayname !== undefined) out.displayname = u.displayname;
    if (u.avatarUrl !== undefined) out.avatar_url = u.avatarUrl;
  }
  return out;
}

export function setPresence(hs: Homeserver, user: User, presence: string, statusMsg?: string): void {
  const changed = user.presence.presence !== presence || (statusMsg !== undefined && statusMsg !== user.presence.statusMsg);
  user.presence.presence = presence;
  if (statusMsg !== undefined) user.presence.statusMsg = statusMsg === '' ? undefined : statusMsg;
  user.presence.lastActive = Date.now();
  if (changed || user.presence.pos === 0) user.presence.pos = hs.store.nextPos();
}

function validateFilter(f: Json): void {
  const lists = ['types', 'not_types', 'senders', 'not_senders', 'rooms', 'not_rooms'];
  const check = (obj: unknown, path: string) => {
    if (obj === undefined) return;
    if (typeof obj !== 'object' || obj === null || Array.isArray(obj)) throw badJson(`${path} must be an object`);
    for (const [k, v] of Object.entries(obj as Json)) {
      if (lists.includes(k) && (!Array.isArray(v) || v.some((x) => typeof x !== 'string'))) throw badJson(`${path}.${k} must be a list of strings`);
      if (k === 'limit' && (typeof v !== 'number' || !Number.isInteger(v) || v < 0)) throw badJson(`${path}.limit must be a positive integer`);
    }
  };
  check(f.presence, 'presence');
  check(f.account_data, 'account_data');
  check(f.room, 'room');
  for (const part of ['timeline', 'state', 'ephemeral', 'account_data']) check(f.room?.[part], `room.${part}`);
  if (f.event_fields !== undefined && !Array.isArray(f.event_fields)) throw badJson('event_fields must be a list');
  if (f.event_format !== undefined && f.event_format !== 'client' && f.event_format !== 'federation') throw badJson('Invalid event_format');
}

const RULE_KINDS = ['override', 'content', 'room', 'sender', 'underride'];

export function pushRules(user: User): Json {
  if (!user.pushRules.override) user.pushRules = defaultPushRules(user);
  return user.pushRules;
}

function savePushRules(hs: Homeserver, user: User, rules: Json): void {
  user.pushRules = rules;
  user.pushRulesPos = hs.store.nextPos();
}

function findRule(user: User, kind: string, ruleId: string): { rules: Json; list: Json[]; rule: Json } {
  if (!RULE_KINDS.includes(kind)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Unknown rule kind');
  const rules = pushRules(user);
  const list: Json[] = rules[kind];
  const rule = list.find((x) => x.rule_id === ruleId);
  if (!rule) throw notFound('Unknown rule');
  return { rules, list, rule };
}

function defaultPushRules(user: User): Json {
  const notify = ['notify'];
  const sound = (s: string) => ({ set_tweak: 'sound', value: s });
  const highlight = { set_tweak: 'highlight' };
  const ev = (key: string, pattern: string) => ({ kind: 'event_match', key, pattern });
  const rule = (rule_id: string, conditions: Json[], actions: unknown[], enabled = true) => ({
    rule_id,
    default: true,
    enabled,
    conditions,
    actions,
  });
  return {
    override: [
      rule('.m.rule.master', [], [], false),
      rule('.m.rule.suppress_notices', [ev('content.msgtype', 'm.notice')], []),
      rule(
        '.m.rule.invite_for_me',
        [ev('type', 'm.room.member'), ev('content.membership', 'invite'), ev('state_key', user.userId)],
        [...notify, sound('default')],
      ),
      rule('.m.rule.member_event', [ev('type', 'm.room.member')], []),
      rule(
        '.m.rule.is_user_mention',
        [{ kind: 'event_property_contains', key: 'content.m\\.mentions.user_ids', value: user.userId }],
        [...notify, highlight, sound('default')],
      ),
      rule('.m.rule.contains_display_name', [{ kind: 'contains_display_name' }], [...notify, sound('default'), highlight]),
      rule(
        '.m.rule.is_room_mention',
        [
          { kind: 'event_property_is', key: 'content.m\\.mentions.room', value: true },
          { kind: 'sender_notification_permission', key: 'room' },
        ],
        [...notify, highlight],
      ),
      rule('.m.rule.roomnotif', [{ kind: 'sender_notification_permission', key: 'room' }, ev('content.body', '@room')], [...notify, highlight]),
      rule('.m.rule.tombstone', [ev('type', 'm.room.tombstone'), ev('state_key', '')], [...notify, highlight]),
      rule('.m.rule.reaction', [ev('type', 'm.reaction')], []),
      rule('.m.rule.room.server_acl', [ev('type', 'm.room.server_acl'), ev('state_key', '')], []),
      rule('.m.rule.suppress_edits', [{ kind: 'event_property_is', key: 'content.m\\.relates_to.rel_type', value: 'm.replace' }], []),
    ],
    content: [
      {
        rule_id: '.m.rule.contains_user_name',
        default: true,
        enabled: true,
        pattern: user.localpart,
        actions: [...notify, sound('default'), highlight],
      },
    ],
    room: [],
    sender: [],
    underride: [
      rule('.m.rule.call', [ev('type', 'm.call.invite')], [...notify, sound('ring')]),
      rule(
        '.m.rule.encrypted_room_one_to_one',
        [{ kind: 'room_member_count', is: '2' }, ev('type', 'm.room.encrypted')],
        [...notify, sound('default')],
      ),
      rule('.m.rule.room_one_to_one', [{ kind: 'room_member_count', is: '2' }, ev('type', 'm.room.message')], [...notify, sound('default')]),
      rule('.m.rule.message', [ev('type', 'm.room.message')], notify),
      rule('.m.rule.encrypted', [ev('type', 'm.room.encrypted')], notify),
    ],
  };
}
