// How stored events reach clients: the redaction algorithm, history visibility, the
// `unsigned` section with bundled relations, and stripped state for invites.

import { stateKey, type Json, type Room, type StoredEvent, type Store } from './store';

const KEEP_TOP: Record<string, string[]> = {
  'm.room.member': ['membership'],
  'm.room.join_rules': ['join_rule'],
  'm.room.history_visibility': ['history_visibility'],
};

/** Content kept by the redaction algorithm of the room version. */
export function redactContent(version: string, type: string, content: Json): Json {
  const v = Number(version) || 1;
  const pick = (keys: string[]) => {
    const out: Json = {};
    for (const k of keys) if (k in content) out[k] = content[k];
    return out;
  };
  switch (type) {
    case 'm.room.member': {
      const out = pick(KEEP_TOP['m.room.member']);
      if (v >= 9 && 'join_authorised_via_users_server' in content) {
        out.join_authorised_via_users_server = content.join_authorised_via_users_server;
      }
      if (v >= 11 && content.third_party_invite && typeof content.third_party_invite === 'object' && 'signed' in content.third_party_invite) {
        out.third_party_invite = { signed: content.third_party_invite.signed };
      }
      return out;
    }
    case 'm.room.create':
      return v >= 11 ? { ...content } : pick(['creator']);
    case 'm.room.join_rules':
      return pick(v >= 8 ? ['join_rule', 'allow'] : ['join_rule']);
    case 'm.room.power_levels':
      return pick(
        v >= 11
          ? ['ban', 'events', 'events_default', 'invite', 'kick', 'redact', 'state_default', 'users', 'users_default']
          : ['ban', 'events', 'events_default', 'kick', 'redact', 'state_default', 'users', 'users_default'],
      );
    case 'm.room.history_visibility':
      return pick(['history_visibility']);
    case 'm.room.aliases':
      return v <= 5 ? pick(['aliases']) : {};
    case 'm.room.redaction':
      return v >= 11 ? pick(['redacts']) : {};
    default:
      return {};
  }
}

/** Whether `userId` may see `ev` under the room's history visibility. */
export function canSee(store: Store, room: Room, userId: string, ev: StoredEvent): boolean {
  const state = store.stateAt(room, ev.pos);
  const visibility = state.get(stateKey('m.room.history_visibility', ''))?.content.history_visibility ?? 'shared';
  if (visibility === 'world_readable') return true;
  const memberAt = state.get(stateKey('m.room.member', userId))?.content.membership;
  // The user's own membership event is always visible to them.
  if (ev.type === 'm.room.member' && ev.state_key === userId) return true;
  if (memberAt === 'join') return true;
  if (visibility === 'invited' && memberAt === 'invite') return true;
  if (visibility === 'shared') {
    // Shared history: visible to anyone joined now, or up to the point where they left.
    const now = store.membership(room, userId);
    if (now === 'join') return true;
    const leave = store.memberEvent(room, userId);
    if (leave && ev.pos <= leave.pos && hasEverJoined(room, userId, leave.pos)) return true;
  }
  return false;
}

function hasEverJoined(room: Room, userId: string, upTo: number): boolean {
  for (const e of room.events) {
    if (e.pos > upTo) break;
    if (e.type === 'm.room.member' && e.state_key === userId && e.content.membership === 'join') return true;
  }
  return false;
}

/** The last position at which `userId` may see the room (their leave, or now while joined). */
export function visibleUntil(store: Store, room: Room, userId: string): number {
  const m = store.memberEvent(room, userId);
  if (!m) return -1;
  const membership = m.content.membership;
  if (membership === 'join' || membership === 'invite' || membership === 'knock') return store.pos;
  return m.pos;
}

export interface SerializeOptions {
  viewer?: { userId: string; deviceId?: string };
  /** Leave out `room_id` (sync timelines). */
  omitRoomId?: boolean;
  /** Add bundled aggregations (`m.relations`). */
  bundle?: boolean;
  /**
   * The event as stored even on a server that applies edits when it serves
   * events (`GET /rooms/{roomId}/event/{eventId}` answers so there).
   */
  original?: boolean;
}

/** The client form of an event. */
export function serializeEvent(store: Store, room: Room, ev: StoredEvent, opts: SerializeOptions = {}): Json {
  const out: Json = {
    event_id: ev.event_id,
    sender: ev.sender,
    type: ev.type,
    content: ev.content,
    origin_server_ts: ev.origin_server_ts,
  };
  if (!opts.omitRoomId) out.room_id = ev.room_id;
  if (ev.state_key !== undefined) out.state_key = ev.state_key;
  if (ev.redacts !== undefined) out.redacts = ev.redacts;
  const unsigned: Json = { age: Math.max(0, Date.now() - ev.origin_server_ts) };
  if (ev.replaced) {
    unsigned.prev_content = ev.replaced.content;
    unsigned.prev_sender = ev.replaced.sender;
    unsigned.replaces_state = ev.replaced.event_id;
  }
  if (ev.redactedBy) {
    unsigned.redacted_because = serializeEvent(store, room, ev.redactedBy, { omitRoomId: opts.omitRoomId });
  }
  if (ev.txn && opts.viewer && ev.txn.userId === opts.viewer.userId && ev.txn.deviceId === opts.viewer.deviceId) {
    unsigned.transaction_id = ev.txn.txnId;
  }
  if (opts.viewer) {
    const m = store.membershipAt(room, opts.viewer.userId, ev.pos);
    unsigned.membership = m ?? 'leave';
  }
  if (opts.bundle !== false && !ev.redactedBy) {
    const relations = bundledRelations(store, room, ev, opts);
    if (relations) unsigned['m.relations'] = relations;
    // A server from before v1.7 serves the original with the content of its
    // latest edit (whatever that holds), keeping the original's relation.
    const edit = store.serving.serverSideEdits && !opts.original ? latestEdit(store, room, ev, opts) : undefined;
    if (edit) out.content = appliedEdit(ev, edit);
  }
  out.unsigned = unsigned;
  return out;
}

/** The content an older server serves for an event with an edit: the edit's `m.new_content` (or nothing), with the original's relation. */
function appliedEdit(original: StoredEvent, edit: StoredEvent): Json {
  const next = edit.content['m.new_content'];
  const content: Json = next && typeof next === 'object' && !Array.isArray(next) ? { ...next } : {};
  delete content['m.relates_to'];
  if (original.content['m.relates_to'] !== undefined) content['m.relates_to'] = original.content['m.relates_to'];
  return content;
}

/** The newest edit of an event as servers choose it: from the original's sender, of its type, never of a state event. */
function latestEdit(store: Store, room: Room, ev: StoredEvent, opts: SerializeOptions): StoredEvent | undefined {
  const viewer = opts.viewer?.userId;
  if (ev.state_key !== undefined) return undefined;
  const edits = childrenOf(room, ev.event_id).filter(
    (c) => relationOf(c)!.relType === 'm.replace' && c.sender === ev.sender && c.type === ev.type && (!viewer || canSee(store, room, viewer, c)),
  );
  return edits[edits.length - 1];
}

/** The relation of an event, if its content carries a valid `m.relates_to`. */
export function relationOf(ev: StoredEvent): { relType: string; eventId: string } | undefined {
  const rel = ev.content['m.relates_to'];
  if (!rel || typeof rel !== 'object' || typeof rel.event_id !== 'string' || typeof rel.rel_type !== 'string') return undefined;
  return { relType: rel.rel_type, eventId: rel.event_id };
}

export function childrenOf(room: Room, eventId: string): StoredEvent[] {
  return room.events.filter((e) => relationOf(e)?.eventId === eventId);
}

function bundledRelations(store: Store, room: Room, ev: StoredEvent, opts: SerializeOptions): Json | undefined {
  const viewer = opts.viewer?.userId;
  const children = childrenOf(room, ev.event_id).filter((c) => !viewer || canSee(store, room, viewer, c));
  if (children.length === 0) return undefined;
  const out: Json = {};
  // The latest edit from the original sender replaces the content.
  const latest = latestEdit(store, room, ev, opts);
  if (latest) {
    // Before v1.7 servers bundled only who edited and when; since, the whole edit.
    out['m.replace'] = store.serving.serverSideEdits
      ? { event_id: latest.event_id, origin_server_ts: latest.origin_server_ts, sender: latest.sender }
      : serializeEvent(store, room, latest, { ...opts, bundle: false });
  }
  const thread = children.filter((c) => relationOf(c)!.relType === 'm.thread');
  if (thread.length > 0) {
    const latest = thread[thread.length - 1];
    out['m.thread'] = {
      latest_event: serializeEvent(store, room, latest, { ...opts, bundle: true }),
      count: thread.length,
      current_user_participated: viewer !== undefined && (ev.sender === viewer || thread.some((t) => t.sender === viewer)),
    };
  }
  const refs = children.filter((c) => relationOf(c)!.relType === 'm.reference');
  if (refs.length > 0) out['m.reference'] = { chunk: refs.map((r) => ({ event_id: r.event_id })) };
  return Object.keys(out).length > 0 ? out : undefined;
}

const STRIPPED_TYPES = [
  'm.room.create',
  'm.room.join_rules',
  'm.room.name',
  'm.room.avatar',
  'm.room.canonical_alias',
  'm.room.encryption',
  'm.room.topic',
];

/** The stripped state that invitees see (and the invite itself). */
export function strippedState(store: Store, room: Room, userId: string): Json[] {
  const out: Json[] = [];
  for (const t of STRIPPED_TYPES) {
    const ev = room.state.get(stateKey(t, ''));
    if (ev) out.push({ type: ev.type, state_key: ev.state_key, content: ev.content, sender: ev.sender });
  }
  const invite = store.memberEvent(room, userId);
  if (invite) {
    out.push({ type: invite.type, state_key: invite.state_key, content: invite.content, sender: invite.sender });
    const inviter = store.memberEvent(room, invite.sender);
    if (inviter && inviter !== invite) {
      out.push({ type: inviter.type, state_key: inviter.state_key, content: inviter.content, sender: inviter.sender });
    }
  }
  return out;
}
