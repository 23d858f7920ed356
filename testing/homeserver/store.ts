// The server's whole state, in memory. Every change that a sync can report takes the next
// position of one global stream; sync tokens and pagination tokens are such positions.

import { randomBytes } from 'node:crypto';
import { EventEmitter } from 'node:events';

export type Json = Record<string, any>;

export interface StoredEvent {
  event_id: string;
  room_id: string;
  sender: string;
  type: string;
  state_key?: string;
  content: Json;
  origin_server_ts: number;
  /** Top-level `redacts` of redaction events. */
  redacts?: string;
  pos: number;
  /** The sending device and its transaction id, echoed to that device only. */
  txn?: { userId: string; deviceId: string; txnId: string };
  /** The state event this one replaced, if any. */
  replaced?: StoredEvent;
  redactedBy?: StoredEvent;
}

export interface Receipt {
  type: string;
  userId: string;
  eventId: string;
  ts: number;
  threadId?: string;
  pos: number;
}

export interface Room {
  roomId: string;
  version: string;
  events: StoredEvent[];
  byId: Map<string, StoredEvent>;
  /** Current state, keyed by `type` NUL `state_key`. */
  state: Map<string, StoredEvent>;
  /** `device NUL txnId` → event id, for idempotent sends. */
  txns: Map<string, string>;
  receipts: Map<string, Receipt>;
  typing: Map<string, ReturnType<typeof setTimeout>>;
  typingPos: number;
  published: boolean;
  /** Users who forgot the room. */
  forgotten: Set<string>;
}

export interface OneTimeKey {
  keyId: string;
  algorithm: string;
  key: unknown;
}

export interface Device {
  deviceId: string;
  userId: string;
  displayName?: string;
  lastSeenIp?: string;
  lastSeenTs?: number;
  tokens: Set<string>;
  keys?: Json;
  oneTimeKeys: OneTimeKey[];
  fallbackKeys: Map<string, { keyId: string; key: unknown; used: boolean }>;
  inbox: { pos: number; event: Json }[];
  toDeviceTxns: Set<string>;
}

export interface CrossSigningKey {
  usage: string[];
  user_id: string;
  keys: Record<string, string>;
  signatures?: Record<string, Record<string, string>>;
}

export interface Backup {
  version: string;
  algorithm: string;
  authData: Json;
  etag: number;
  deleted: boolean;
  /** roomId → sessionId → key data */
  rooms: Map<string, Map<string, Json>>;
}

export interface User {
  userId: string;
  localpart: string;
  password: string;
  displayname?: string;
  avatarUrl?: string;
  deactivated: boolean;
  presence: { presence: string; statusMsg?: string; lastActive: number; pos: number };
  accountData: Map<string, { content: Json; pos: number }>;
  roomAccountData: Map<string, Map<string, { content: Json; pos: number }>>;
  filters: Json[];
  devices: Map<string, Device>;
  crossSigning: { master?: CrossSigningKey; self_signing?: CrossSigningKey; user_signing?: CrossSigningKey };
  backups: Backup[];
  pushRules: Json;
  pushRulesPos: number;
}

/** Signatures uploaded by others on a device or cross-signing key: target → signer → keyId → sig. */
type SignatureMap = Map<string, Map<string, Record<string, string>>>;

export function randomId(bytes = 18): string {
  return randomBytes(bytes).toString('base64url');
}

export function randomAlpha(length: number): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
  const bytes = randomBytes(length);
  let out = '';
  for (const b of bytes) out += alphabet[b % alphabet.length];
  return out;
}

export const stateKey = (type: string, key: string) => `${type}\u0000${key}`;

/** The parts of the server's live configuration that shape what it serves. */
export interface Serving {
  readonly serverSideEdits: boolean;
  /** Presence in `/sync` carries the user's name and avatar (the default). */
  readonly presenceProfile?: boolean;
}

export class Store extends EventEmitter {
  readonly serverName: string;
  private position = 1;
  readonly users = new Map<string, User>();
  readonly rooms = new Map<string, Room>();
  readonly aliases = new Map<string, string>();
  readonly tokens = new Map<string, { userId: string; deviceId: string }>();
  readonly openIdTokens = new Map<string, { userId: string; expires: number }>();
  /** Device-list changes: position and user. */
  readonly deviceListChanges: { pos: number; userId: string }[] = [];
  readonly signatures: SignatureMap = new Map();
  readonly media = new Map<string, { contentType: string; filename?: string; data: Buffer; uploader: string; createdAt: number }>();

  /** How events are served (read from the server's live configuration). */
  readonly serving: Serving;

  constructor(serverName: string, serving: Serving = { serverSideEdits: false }) {
    super();
    this.setMaxListeners(0);
    this.serverName = serverName;
    this.serving = serving;
  }

  get pos(): number {
    return this.position;
  }

  /** Takes the next stream position. Listeners hear about it on the next tick. */
  nextPos(): number {
    this.position += 1;
    const pos = this.position;
    queueMicrotask(() => this.emit('change', pos));
    return pos;
  }

  // ---- users, devices, tokens -------------------------------------------------------------

  userId(localpart: string): string {
    return `@${localpart}:${this.serverName}`;
  }

  createUser(localpart: string, password: string, displayname?: string): User {
    const userId = this.userId(localpart);
    const user: User = {
      userId,
      localpart,
      password,
      displayname: displayname ?? localpart,
      deactivated: false,
      presence: { presence: 'offline', lastActive: Date.now(), pos: 0 },
      accountData: new Map(),
      roomAccountData: new Map(),
      filters: [],
      devices: new Map(),
      crossSigning: {},
      backups: [],
      pushRules: {},
      pushRulesPos: this.nextPos(),
    };
    this.users.set(userId, user);
    return user;
  }

  createDevice(user: User, deviceId?: string, displayName?: string): { device: Device; accessToken: string } {
    const id = deviceId ?? randomAlpha(10).toUpperCase();
    let device = user.devices.get(id);
    if (!device) {
      device = {
        deviceId: id,
        userId: user.userId,
        displayName,
        tokens: new Set(),
        oneTimeKeys: [],
        fallbackKeys: new Map(),
        inbox: [],
        toDeviceTxns: new Set(),
      };
      user.devices.set(id, device);
      this.markDeviceListChanged(user.userId);
    } else if (displayName !== undefined && device.displayName === undefined) {
      device.displayName = displayName;
    }
    device.lastSeenTs = Date.now();
    device.lastSeenIp = '127.0.0.1';
    const accessToken = `syt_${Buffer.from(user.localpart).toString('base64url')}_${randomId(15)}`;
    device.tokens.add(accessToken);
    this.tokens.set(accessToken, { userId: user.userId, deviceId: id });
    return { device, accessToken };
  }

  deleteDevice(user: User, deviceId: string): void {
    const device = user.devices.get(deviceId);
    if (!device) return;
    for (const t of device.tokens) this.tokens.delete(t);
    user.devices.delete(deviceId);
    this.signatures.delete(deviceTarget(user.userId, deviceId));
    this.markDeviceListChanged(user.userId);
  }

  revokeToken(token: string): void {
    const found = this.tokens.get(token);
    if (!found) return;
    this.tokens.delete(token);
    this.users.get(found.userId)?.devices.get(found.deviceId)?.tokens.delete(token);
    // wakes the long polls of that token, which then answer as the token's other requests do
    queueMicrotask(() => this.emit('change', this.pos));
  }

  sessionForToken(token: string): { user: User; device: Device } | undefined {
    const found = this.tokens.get(token);
    if (!found) return undefined;
    const user = this.users.get(found.userId);
    const device = user?.devices.get(found.deviceId);
    if (!user || !device || user.deactivated) return undefined;
    return { user, device };
  }

  markDeviceListChanged(userId: string): void {
    this.deviceListChanges.push({ pos: this.nextPos(), userId });
  }

  // ---- rooms ------------------------------------------------------------------------------

  newRoom(version: string): Room {
    const room: Room = {
      roomId: `!${randomAlpha(18)}:${this.serverName}`,
      version,
      events: [],
      byId: new Map(),
      state: new Map(),
      txns: new Map(),
      receipts: new Map(),
      typing: new Map(),
      typingPos: 0,
      published: false,
      forgotten: new Set(),
    };
    this.rooms.set(room.roomId, room);
    return room;
  }

  /** Appends an event that has passed the authorisation rules. */
  appendEvent(room: Room, ev: Omit<StoredEvent, 'event_id' | 'pos' | 'origin_server_ts' | 'room_id'> & { origin_server_ts?: number }): StoredEvent {
    const stored: StoredEvent = {
      ...ev,
      event_id: `$${randomId(32)}`,
      room_id: room.roomId,
      origin_server_ts: ev.origin_server_ts ?? Date.now(),
      pos: this.nextPos(),
    };
    room.events.push(stored);
    room.byId.set(stored.event_id, stored);
    if (stored.state_key !== undefined) {
      const key = stateKey(stored.type, stored.state_key);
      stored.replaced = room.state.get(key);
      room.state.set(key, stored);
      if (stored.type === 'm.room.member') this.onMembershipChange(room, stored);
    }
    return stored;
  }

  private onMembershipChange(room: Room, ev: StoredEvent): void {
    const before = ev.replaced?.content.membership;
    const after = ev.content.membership;
    if (before === after) return;
    if (after === 'join') room.forgotten.delete(ev.state_key!);
    // Others who share an encrypted session with this user must refresh their device lists.
    if (after === 'join' || before === 'join') this.markDeviceListChanged(ev.state_key!);
    if (after !== 'join' && room.typing.has(ev.state_key!)) {
      clearTimeout(room.typing.get(ev.state_key!)!);
      room.typing.delete(ev.state_key!);
      room.typingPos = this.nextPos();
    }
  }

  membership(room: Room, userId: string): string | undefined {
    return room.state.get(stateKey('m.room.member', userId))?.content.membership;
  }

  /** The state after every event up to and including position `pos`. */
  stateAt(room: Room, pos: number): Map<string, StoredEvent> {
    if (pos >= this.position) return room.state;
    const out = new Map<string, StoredEvent>();
    for (const ev of room.events) {
      if (ev.pos > pos) break;
      if (ev.state_key !== undefined) out.set(stateKey(ev.type, ev.state_key), ev);
    }
    return out;
  }

  membershipAt(room: Room, userId: string, pos: number): string | undefined {
    let m: string | undefined;
    for (const ev of room.events) {
      if (ev.pos > pos) break;
      if (ev.type === 'm.room.member' && ev.state_key === userId) m = ev.content.membership;
    }
    return m;
  }

  /** The user's current membership event in the room. */
  memberEvent(room: Room, userId: string): StoredEvent | undefined {
    return room.state.get(stateKey('m.room.member', userId));
  }

  joinedMembers(room: Room): string[] {
    const out: string[] = [];
    for (const ev of room.state.values()) {
      if (ev.type === 'm.room.member' && ev.content.membership === 'join') out.push(ev.state_key!);
    }
    return out;
  }

  roomsOf(userId: string, membership = 'join'): Room[] {
    return [...this.rooms.values()].filter((r) => this.membership(r, userId) === membership);
  }

  /** Whether two users share a joined room now (a user always shares with themself). */
  shareRoom(a: string, b: string): boolean {
    if (a === b) return true;
    for (const r of this.rooms.values()) {
      if (this.membership(r, a) === 'join' && this.membership(r, b) === 'join') return true;
    }
    return false;
  }

  usersSharingRooms(userId: string): Set<string> {
    const out = new Set<string>([userId]);
    for (const r of this.roomsOf(userId)) for (const m of this.joinedMembers(r)) out.add(m);
    return out;
  }

  // ---- account data -----------------------------------------------------------------------

  setAccountData(user: User, type: string, content: Json, roomId?: string): void {
    const pos = this.nextPos();
    if (roomId === undefined) {
      user.accountData.set(type, { content, pos });
    } else {
      let m = user.roomAccountData.get(roomId);
      if (!m) user.roomAccountData.set(roomId, (m = new Map()));
      m.set(type, { content, pos });
    }
  }
}

export const deviceTarget = (userId: string, deviceId: string) => `device\u0000${userId}\u0000${deviceId}`;
export const keyTarget = (userId: string, publicKey: string) => `key\u0000${userId}\u0000${publicKey}`;
