// Seeding scenarios directly into the server's state: users, rooms, spaces, events, media.
// Everything passes the same auth rules as the client API.

import type { Homeserver } from './homeserver';
import { changeMembership, createRoom, redactEvent, sendEvent, setState, type CreateRoomRequest } from './room-actions';
import { randomAlpha, type Json, type User } from './store';

export interface SeededUser {
  userId: string;
  password: string;
  accessToken: string;
  deviceId: string;
}

export interface SeedRoomOptions extends CreateRoomRequest {
  /** The creator (user id or local part). */
  creator: string;
  /** Users who join at once (public rooms) or after an invite (private ones). */
  members?: string[];
  /** Adds `m.room.encryption` with Megolm. */
  encrypted?: boolean;
}

export class Seeder {
  private readonly hs: Homeserver;

  constructor(hs: Homeserver) {
    this.hs = hs;
  }

  /** A user by id or local part. */
  resolveUser(ref: string): User {
    const id = ref.startsWith('@') ? ref : this.hs.store.userId(ref);
    const u = this.hs.store.users.get(id);
    if (!u) throw new Error(`Unknown user ${ref}`);
    return u;
  }

  /** Creates a user and signs in one device. */
  user(opts: { username: string; password?: string; displayname?: string; deviceId?: string; deviceName?: string }): SeededUser {
    const store = this.hs.store;
    if (!/^[a-z0-9._=\-/+]+$/.test(opts.username)) throw new Error(`Invalid user name ${opts.username}`);
    if (store.users.has(store.userId(opts.username))) throw new Error(`User ${opts.username} exists`);
    const password = opts.password ?? `pw-${randomAlpha(12)}`;
    const user = store.createUser(opts.username, password, opts.displayname);
    const { device, accessToken } = store.createDevice(user, opts.deviceId, opts.deviceName);
    return { userId: user.userId, password, accessToken, deviceId: device.deviceId };
  }

  /** Signs in another device of an existing user. */
  login(ref: string, deviceId?: string, deviceName?: string): { accessToken: string; deviceId: string } {
    const { device, accessToken } = this.hs.store.createDevice(this.resolveUser(ref), deviceId, deviceName);
    return { accessToken, deviceId: device.deviceId };
  }

  room(opts: SeedRoomOptions): string {
    const { creator, members, encrypted, ...req } = opts;
    const owner = this.resolveUser(creator);
    const initial = [...(req.initial_state ?? [])];
    if (encrypted) initial.push({ type: 'm.room.encryption', state_key: '', content: { algorithm: 'm.megolm.v1.aes-sha2' } });
    const room = createRoom(this.hs.store, owner, { ...req, initial_state: initial }, this.hs.config.defaultRoomVersion);
    for (const m of members ?? []) this.join(room.roomId, m, owner.userId);
    return room.roomId;
  }

  /** A space (room of type `m.space`) with the given children linked by `m.space.child`. */
  space(opts: SeedRoomOptions & { children?: string[] }): string {
    const { children, ...rest } = opts;
    const id = this.room({ ...rest, creation_content: { ...(rest.creation_content ?? {}), type: 'm.space' } });
    for (const child of children ?? []) this.addChild(id, child, opts.creator);
    return id;
  }

  addChild(spaceId: string, childId: string, sender: string, content: Json = {}): string {
    const via = [this.hs.store.serverName];
    const ev = this.state(spaceId, sender, 'm.space.child', { via, ...content }, childId);
    const child = this.room_(childId);
    const senderId = this.resolveUser(sender).userId;
    if (this.hs.store.membership(child, senderId) === 'join') {
      try {
        setState(this.hs.store, child, senderId, 'm.space.parent', spaceId, { via, canonical: true });
      } catch {
        // The parent link is optional; a sender without power in the child leaves it out.
      }
    }
    return ev;
  }

  /** Joins a user, inviting them first (as `inviter`) when the join rules require it. */
  join(roomId: string, userRef: string, inviter?: string): void {
    const store = this.hs.store;
    const room = this.room_(roomId);
    const user = this.resolveUser(userRef);
    try {
      changeMembership(store, room, user.userId, user.userId, 'join');
    } catch (e) {
      if (!inviter) throw e;
      changeMembership(store, room, this.resolveUser(inviter).userId, user.userId, 'invite');
      changeMembership(store, room, user.userId, user.userId, 'join');
    }
  }

  invite(roomId: string, sender: string, target: string): void {
    changeMembership(this.hs.store, this.room_(roomId), this.resolveUser(sender).userId, this.resolveUser(target).userId, 'invite');
  }

  leave(roomId: string, userRef: string): void {
    const id = this.resolveUser(userRef).userId;
    changeMembership(this.hs.store, this.room_(roomId), id, id, 'leave');
  }

  event(opts: { roomId: string; sender: string; type: string; content: Json; stateKey?: string; ts?: number }): string {
    const room = this.room_(opts.roomId);
    const sender = this.resolveUser(opts.sender).userId;
    if (opts.stateKey !== undefined) return setState(this.hs.store, room, sender, opts.type, opts.stateKey, opts.content).event_id;
    return sendEvent(this.hs.store, room, { sender, type: opts.type, content: opts.content }, { origin_server_ts: opts.ts }).event_id;
  }

  state(roomId: string, sender: string, type: string, content: Json, stateKey = ''): string {
    return this.event({ roomId, sender, type, content, stateKey });
  }

  message(roomId: string, sender: string, body: string, extra: Json = {}): string {
    return this.event({ roomId, sender, type: 'm.room.message', content: { msgtype: 'm.text', body, ...extra } });
  }

  /** `count` text messages, "{prefix} 1" … "{prefix} N", in order. */
  messages(roomId: string, sender: string, count: number, prefix = 'message'): string[] {
    const out: string[] = [];
    for (let i = 1; i <= count; i += 1) out.push(this.message(roomId, sender, `${prefix} ${i}`));
    return out;
  }

  redact(roomId: string, sender: string, eventId: string, reason?: string): string {
    return redactEvent(this.hs.store, this.room_(roomId), this.resolveUser(sender).userId, eventId, reason).event_id;
  }

  accountData(userRef: string, type: string, content: Json, roomId?: string): void {
    this.hs.store.setAccountData(this.resolveUser(userRef), type, content, roomId);
  }

  media(opts: { data: Buffer; contentType: string; filename?: string; uploader: string }): string {
    const id = randomAlpha(24);
    this.hs.store.media.set(id, {
      contentType: opts.contentType,
      filename: opts.filename,
      data: opts.data,
      uploader: this.resolveUser(opts.uploader).userId,
      createdAt: Date.now(),
    });
    return `mxc://${this.hs.store.serverName}/${id}`;
  }

  private room_(roomId: string) {
    const room = this.hs.store.rooms.get(roomId);
    if (!room) throw new Error(`Unknown room ${roomId}`);
    return room;
  }
}
