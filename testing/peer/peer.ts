// A second real Matrix client for tests: matrix-js-sdk in Node with its Rust crypto
// (WebAssembly) on an in-memory IndexedDB. Tests drive it as another user, or as another
// device of the same user.

import 'fake-indexeddb/auto';
import {
  ClientEvent,
  createClient,
  EventType,
  type IContent,
  type MatrixClient,
  type MatrixEvent,
  MsgType,
  Preset,
  RelationType,
  SyncState,
  Visibility,
} from 'matrix-js-sdk';
import {
  CryptoEvent,
  decodeRecoveryKey,
  type CryptoApi,
  type GeneratedSecretStorageKey,
  type VerificationRequest,
  VerificationPhase,
  VerificationRequestEvent,
  VerifierEvent,
  type ShowSasCallbacks,
} from 'matrix-js-sdk/lib/crypto-api/index.js';
import { logger as sdkLogger, type Logger } from 'matrix-js-sdk/lib/logger.js';
import { fetchWithCa } from '../tls/fetch-with-ca';

export interface PeerLogin {
  baseUrl: string;
  /** PEM of a CA to trust for https (the test CA). */
  caCert?: string;
  /** Skip Rust crypto (plain client). Default: crypto on. */
  crypto?: boolean;
  /** Shown in log lines. */
  name?: string;
}

export interface PeerSession extends PeerLogin {
  userId: string;
  accessToken: string;
  deviceId: string;
  /** Needed for user-interactive auth (cross-signing reset, device deletion). */
  password?: string;
}

const VERIFICATION_METHODS = ['m.sas.v1', 'm.qr_code.show.v1', 'm.qr_code.scan.v1', 'm.reciprocate.v1'];
const DEFAULT_WAIT_MS = 15_000;
let peerCount = 0;

/**
 * The SDK also logs through a global logger, at debug level, to the console. Below errors that
 * goes nowhere unless PEER_LOG=debug; loggers it derives later inherit the filter.
 */
function quietSdkLogs(): void {
  if (process.env.PEER_LOG === 'debug') return;
  const root = sdkLogger as unknown as {
    methodFactory: (method: string, level: number, name: string | symbol) => (...args: unknown[]) => void;
    rebuild?: () => void;
  };
  const original = root.methodFactory;
  root.methodFactory = (method, level, name) => (method === 'error' ? original(method, level, name) : () => {});
  root.rebuild?.();
}
quietSdkLogs();

function quietLogger(name: string): Logger {
  const verbose = process.env.PEER_LOG === 'debug';
  const out =
    (level: string, always = false) =>
    (...args: unknown[]) => {
      if (verbose || always) console.error(`[peer ${name}] ${level}`, ...args);
    };
  const logger: Logger = {
    trace: out('trace'),
    debug: out('debug'),
    info: out('info'),
    warn: out('warn'),
    error: out('error', process.env.PEER_LOG !== 'silent'),
    getChild: (ns: string) => quietLogger(`${name}${ns}`),
  };
  return logger;
}

/** Polls `check` every 50 ms until it answers a value; fails after `timeoutMs`. */
export async function waitFor<T>(
  what: string,
  check: () => T | undefined | false | Promise<T | undefined | false>,
  timeoutMs = DEFAULT_WAIT_MS,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v !== undefined && v !== false) return v;
    if (Date.now() > deadline) throw new Error(`Timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function postJson(login: PeerLogin, path: string, body: unknown): Promise<{ status: number; body: any }> {
  const f = login.caCert ? fetchWithCa(login.caCert) : fetch;
  const res = await f(`${login.baseUrl}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  return { status: res.status, body: await res.json() };
}

export class Peer {
  readonly client: MatrixClient;
  readonly userId: string;
  readonly deviceId: string;
  readonly name: string;
  private readonly password?: string;
  private readonly withCrypto: boolean;
  private secretStorageKey?: Uint8Array<ArrayBuffer>;
  private readonly incoming: VerificationRequest[] = [];
  private started = false;

  private constructor(session: PeerSession) {
    this.userId = session.userId;
    this.deviceId = session.deviceId;
    this.password = session.password;
    this.withCrypto = session.crypto !== false;
    this.name = session.name ?? `${session.userId}/${session.deviceId}`;
    this.client = createClient({
      baseUrl: session.baseUrl,
      userId: session.userId,
      deviceId: session.deviceId,
      accessToken: session.accessToken,
      fetchFn: session.caCert ? fetchWithCa(session.caCert) : undefined,
      logger: quietLogger(this.name),
      verificationMethods: VERIFICATION_METHODS,
      cryptoCallbacks: {
        getSecretStorageKey: async ({ keys }) => {
          const keyId = Object.keys(keys)[0];
          return this.secretStorageKey && keyId ? [keyId, this.secretStorageKey] : null;
        },
        cacheSecretStorageKey: (_keyId, _info, key) => {
          this.secretStorageKey = key;
        },
      },
    });
  }

  /** Registers a new account (dummy stage, or a registration token) and starts the client. */
  static async register(login: PeerLogin & { username: string; password: string; registrationToken?: string; deviceName?: string }): Promise<Peer> {
    const body = { username: login.username, password: login.password, initial_device_display_name: login.deviceName ?? 'Test peer' };
    const first = await postJson(login, '/_matrix/client/v3/register', body);
    let answer = first;
    if (first.status === 401) {
      const stages: string[] = first.body.flows?.[0]?.stages ?? [];
      for (const stage of stages) {
        const auth: Record<string, unknown> = { type: stage, session: first.body.session };
        if (stage.includes('registration_token')) auth.token = login.registrationToken;
        answer = await postJson(login, '/_matrix/client/v3/register', { ...body, auth });
        if (answer.status === 200) break;
      }
    }
    if (answer.status !== 200) throw new Error(`Registration failed: ${answer.status} ${JSON.stringify(answer.body)}`);
    return Peer.start({
      ...login,
      userId: answer.body.user_id,
      accessToken: answer.body.access_token,
      deviceId: answer.body.device_id,
      password: login.password,
    });
  }

  /** Signs in a new device of an existing account and starts the client. */
  static async login(login: PeerLogin & { user: string; password: string; deviceId?: string; deviceName?: string }): Promise<Peer> {
    const res = await postJson(login, '/_matrix/client/v3/login', {
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: login.user },
      password: login.password,
      device_id: login.deviceId,
      initial_device_display_name: login.deviceName ?? 'Test peer',
    });
    if (res.status !== 200) throw new Error(`Login failed: ${res.status} ${JSON.stringify(res.body)}`);
    return Peer.start({
      ...login,
      userId: res.body.user_id,
      accessToken: res.body.access_token,
      deviceId: res.body.device_id,
      password: login.password,
    });
  }

  /** Starts a client for an existing session (e.g. one made by the homeserver's seeding). */
  static async start(session: PeerSession): Promise<Peer> {
    const peer = new Peer(session);
    await peer.startClient();
    return peer;
  }

  private async startClient(): Promise<void> {
    if (this.withCrypto) {
      peerCount += 1;
      await this.client.initRustCrypto({ useIndexedDB: true, cryptoDatabasePrefix: `peer-${process.pid}-${peerCount}-${this.deviceId}` });
      this.client.on(CryptoEvent.VerificationRequestReceived, (req) => this.incoming.push(req));
    }
    const prepared = new Promise<void>((resolve, reject) => {
      const onSync = (state: SyncState, _prev: SyncState | null, data?: { error?: Error }) => {
        if (state === SyncState.Prepared || state === SyncState.Syncing) {
          this.client.off(ClientEvent.Sync, onSync);
          resolve();
        } else if (state === SyncState.Error) {
          this.client.off(ClientEvent.Sync, onSync);
          reject(data?.error ?? new Error('Sync failed'));
        }
      };
      this.client.on(ClientEvent.Sync, onSync);
    });
    await this.client.startClient({ initialSyncLimit: 20 });
    this.started = true;
    await withTimeout(prepared, DEFAULT_WAIT_MS, `${this.name}: first sync`);
  }

  get crypto(): CryptoApi {
    const c = this.client.getCrypto();
    if (!c) throw new Error(`${this.name} runs without crypto`);
    return c;
  }

  async stop(): Promise<void> {
    if (!this.started) return;
    this.started = false;
    this.client.stopClient();
    this.client.removeAllListeners();
  }

  // ---- rooms and spaces ------------------------------------------------------------------

  /** Waits until the client knows the room with the given own membership. */
  async waitForRoom(roomId: string, membership = 'join', timeoutMs = DEFAULT_WAIT_MS) {
    return waitFor(
      `${this.name}: room ${roomId} (${membership})`,
      () => {
        const room = this.client.getRoom(roomId);
        return room && room.getMyMembership() === membership ? room : undefined;
      },
      timeoutMs,
    );
  }

  async createRoom(
    opts: {
      name?: string;
      encrypted?: boolean;
      invite?: string[];
      isDirect?: boolean;
      public?: boolean;
      powerLevels?: Record<string, unknown>;
      initialState?: { type: string; state_key?: string; content: IContent }[];
      spaceType?: boolean;
    } = {},
  ): Promise<string> {
    const initial_state = [...(opts.initialState ?? [])].map((s) => ({ type: s.type, state_key: s.state_key ?? '', content: s.content }));
    if (opts.encrypted) initial_state.push({ type: EventType.RoomEncryption, state_key: '', content: { algorithm: 'm.megolm.v1.aes-sha2' } });
    const { room_id } = await this.client.createRoom({
      name: opts.name,
      invite: opts.invite,
      is_direct: opts.isDirect,
      preset: opts.public ? Preset.PublicChat : Preset.PrivateChat,
      visibility: opts.public ? Visibility.Public : Visibility.Private,
      initial_state,
      power_level_content_override: opts.powerLevels,
      creation_content: opts.spaceType ? { type: 'm.space' } : undefined,
    });
    const room = await this.waitForRoom(room_id);
    if (opts.encrypted) {
      await waitFor(`${this.name}: encryption state of ${room_id}`, () => room.hasEncryptionStateEvent());
    }
    return room_id;
  }

  /** A space with the given rooms as children. */
  async createSpace(opts: { name: string; children?: string[]; public?: boolean }): Promise<string> {
    const id = await this.createRoom({ name: opts.name, public: opts.public, spaceType: true });
    for (const child of opts.children ?? []) await this.addToSpace(id, child);
    return id;
  }

  async addToSpace(spaceId: string, childId: string, content: IContent = {}): Promise<void> {
    const via = [this.userId.split(':').slice(1).join(':')];
    await this.client.sendStateEvent(spaceId, EventType.SpaceChild, { via, ...content }, childId);
  }

  async join(roomIdOrAlias: string): Promise<string> {
    const room = await this.client.joinRoom(roomIdOrAlias);
    await this.waitForRoom(room.roomId);
    return room.roomId;
  }

  async leave(roomId: string): Promise<void> {
    await this.client.leave(roomId);
  }

  async invite(roomId: string, userId: string): Promise<void> {
    await this.client.invite(roomId, userId);
  }

  /** Waits until another user's membership in the room, as this client sees it, is `membership`. */
  async waitForMember(roomId: string, userId: string, membership = 'join'): Promise<void> {
    await waitFor(
      `${this.name}: ${userId} ${membership} in ${roomId}`,
      () => this.client.getRoom(roomId)?.getMember(userId)?.membership === membership,
    );
  }

  // ---- messages ----------------------------------------------------------------------------

  async sendText(roomId: string, body: string, opts: { threadId?: string; replyTo?: string } = {}): Promise<string> {
    await this.waitForRoom(roomId);
    const content: IContent = { msgtype: MsgType.Text, body };
    if (opts.replyTo) content['m.relates_to'] = { 'm.in_reply_to': { event_id: opts.replyTo } };
    const res = await this.client.sendEvent(roomId, opts.threadId ?? null, EventType.RoomMessage, content as never);
    return res.event_id;
  }

  async react(roomId: string, eventId: string, key: string): Promise<string> {
    const res = await this.client.sendEvent(roomId, EventType.Reaction, {
      'm.relates_to': { rel_type: RelationType.Annotation, event_id: eventId, key },
    });
    return res.event_id;
  }

  async edit(roomId: string, eventId: string, body: string): Promise<string> {
    const res = await this.client.sendEvent(roomId, EventType.RoomMessage, {
      msgtype: MsgType.Text,
      body: `* ${body}`,
      'm.new_content': { msgtype: MsgType.Text, body },
      'm.relates_to': { rel_type: RelationType.Replace, event_id: eventId },
    });
    return res.event_id;
  }

  async redact(roomId: string, eventId: string, reason?: string): Promise<string> {
    const res = await this.client.redactEvent(roomId, eventId, undefined, reason ? { reason } : undefined);
    return res.event_id;
  }

  async sendState(roomId: string, type: string, content: IContent, stateKey = ''): Promise<string> {
    const res = await this.client.sendStateEvent(roomId, type as never, content as never, stateKey);
    return res.event_id;
  }

  /**
   * Joins (or, with `null`, leaves) the room's call as a MatrixRTC member: the state event
   * `org.matrix.msc3401.call.member` with the key "_" user "_" device "_m.call".
   */
  async sendCallMember(roomId: string, focus: { livekitServiceUrl: string } | null, expiresMs = 4 * 3600_000): Promise<string> {
    const key = `_${this.userId}_${this.deviceId}_m.call`;
    const content: IContent =
      focus === null
        ? {}
        : {
            application: 'm.call',
            call_id: '',
            scope: 'm.room',
            device_id: this.deviceId,
            expires: expiresMs,
            focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
            foci_preferred: [{ type: 'livekit', livekit_service_url: focus.livekitServiceUrl, livekit_alias: roomId }],
            'm.call.intent': 'audio',
          };
    return this.sendState(roomId, 'org.matrix.msc3401.call.member', content, key);
  }

  /** The room's live timeline, decrypted where keys are known. */
  async timeline(roomId: string): Promise<MatrixEvent[]> {
    const room = this.client.getRoom(roomId);
    if (!room) return [];
    const events = room.getLiveTimeline().getEvents();
    await Promise.all(events.map((e) => this.client.decryptEventIfNeeded(e)));
    return events;
  }

  /** Waits for an event in the room's live timeline that matches (decrypted first). */
  async waitForEvent(roomId: string, match: (e: MatrixEvent) => boolean, what = 'event', timeoutMs = DEFAULT_WAIT_MS): Promise<MatrixEvent> {
    return waitFor(`${this.name}: ${what} in ${roomId}`, async () => (await this.timeline(roomId)).find(match), timeoutMs);
  }

  /** Waits for a decrypted (or plain) text message with this body. */
  waitForMessage(roomId: string, body: string, timeoutMs = DEFAULT_WAIT_MS): Promise<MatrixEvent> {
    return this.waitForEvent(roomId, (e) => e.getType() === EventType.RoomMessage && e.getContent().body === body, `message "${body}"`, timeoutMs);
  }

  // ---- cross-signing, secret storage and key backup -------------------------------------

  /** Answers user-interactive auth with the account password. */
  private readonly uiaWithPassword = async <T>(makeRequest: (auth: Record<string, unknown> | null) => Promise<T>): Promise<T> => {
    try {
      return await makeRequest(null);
    } catch (e) {
      const err = e as { httpStatus?: number; data?: { session?: string } };
      if (err.httpStatus !== 401 || !err.data?.session || !this.password) throw e;
      return makeRequest({
        type: 'm.login.password',
        identifier: { type: 'm.id.user', user: this.userId },
        password: this.password,
        session: err.data.session,
      });
    }
  };

  async bootstrapCrossSigning(reset = false): Promise<void> {
    await this.crypto.bootstrapCrossSigning({ setupNewCrossSigning: reset, authUploadDeviceSigningKeys: this.uiaWithPassword as never });
  }

  /**
   * Sets up cross-signing, secret storage with a new recovery key, and a new key backup.
   * Returns the recovery key as a user would write it down.
   */
  async bootstrapSecurity(): Promise<{ recoveryKey: string }> {
    await this.bootstrapCrossSigning();
    const generated: GeneratedSecretStorageKey = await this.crypto.createRecoveryKeyFromPassphrase();
    this.secretStorageKey = generated.privateKey as Uint8Array<ArrayBuffer>;
    await this.crypto.bootstrapSecretStorage({
      createSecretStorageKey: async () => generated,
      setupNewSecretStorage: true,
      setupNewKeyBackup: true,
    });
    return { recoveryKey: generated.encodedPrivateKey! };
  }

  /** Uses a recovery key: loads the backup key from secret storage and restores every room key. */
  async restoreFromRecoveryKey(recoveryKey: string): Promise<{ total: number; imported: number }> {
    this.secretStorageKey = decodeRecoveryKey(recoveryKey);
    await this.crypto.loadSessionBackupPrivateKeyFromSecretStorage();
    return this.crypto.restoreKeyBackup();
  }

  /** Whether this client holds the room key backup's decryption key and backs up to it. */
  async backupVersion(): Promise<string | null> {
    return this.crypto.getActiveSessionBackupVersion();
  }

  async isCrossSigned(userId: string, deviceId: string): Promise<boolean> {
    const status = await this.crypto.getDeviceVerificationStatus(userId, deviceId);
    return status?.crossSigningVerified ?? false;
  }

  // ---- verification ------------------------------------------------------------------------

  /** Asks the user's other devices to verify this one. */
  requestOwnVerification(): Promise<VerificationRequest> {
    return this.crypto.requestOwnUserVerification();
  }

  requestDeviceVerification(userId: string, deviceId: string): Promise<VerificationRequest> {
    return this.crypto.requestDeviceVerification(userId, deviceId);
  }

  /** Waits for the next incoming verification request and accepts it. */
  async acceptVerification(timeoutMs = DEFAULT_WAIT_MS): Promise<VerificationRequest> {
    const request = await waitFor(`${this.name}: incoming verification request`, () => this.incoming.shift(), timeoutMs);
    await request.accept();
    return request;
  }

  /**
   * Runs emoji (SAS) verification on a request through to the end, confirming that the
   * emoji match; the side with `start` begins it once the other side has accepted.
   * Returns the emoji names shown.
   */
  async verifyBySas(request: VerificationRequest, opts: { start: boolean; timeoutMs?: number }): Promise<string[]> {
    const timeoutMs = opts.timeoutMs ?? DEFAULT_WAIT_MS;
    let verifier;
    if (opts.start) {
      await waitForPhase(request, VerificationPhase.Ready, timeoutMs);
      verifier = await request.startVerification('m.sas.v1');
    } else {
      verifier = await waitFor(`${this.name}: verifier`, () => request.verifier, timeoutMs);
    }
    let shown: string[] = [];
    const onSas = (sas: ShowSasCallbacks) => {
      shown = (sas.sas.emoji ?? []).map(([, name]) => name);
      void sas.confirm();
    };
    verifier.on(VerifierEvent.ShowSas, onSas);
    const existing = verifier.getShowSasCallbacks();
    if (existing) onSas(existing);
    await withTimeout(verifier.verify(), timeoutMs, `${this.name}: SAS verification`);
    await waitForPhase(request, VerificationPhase.Done, timeoutMs);
    return shown;
  }

  /** QR verification, the showing side: returns the code to scan and a promise of the end. */
  async showQrCode(request: VerificationRequest, timeoutMs = DEFAULT_WAIT_MS): Promise<{ qr: Uint8ClampedArray; done: Promise<void> }> {
    await waitForPhase(request, VerificationPhase.Ready, timeoutMs);
    const qr = await request.generateQRCode();
    if (!qr) throw new Error(`${this.name}: no QR code (cross-signing not set up?)`);
    const done = (async () => {
      const verifier = await waitFor(`${this.name}: QR verifier`, () => request.verifier, timeoutMs);
      verifier.on(VerifierEvent.ShowReciprocateQr, (cb) => cb.confirm());
      verifier.getReciprocateQrCodeCallbacks()?.confirm();
      await withTimeout(verifier.verify(), timeoutMs, `${this.name}: QR verification`);
    })();
    return { qr, done };
  }

  /** QR verification, the scanning side. */
  async scanQrCode(request: VerificationRequest, qr: Uint8ClampedArray, timeoutMs = DEFAULT_WAIT_MS): Promise<void> {
    await waitForPhase(request, VerificationPhase.Ready, timeoutMs);
    const verifier = await request.scanQRCode(qr);
    await withTimeout(verifier.verify(), timeoutMs, `${this.name}: QR verification`);
  }
}

function waitForPhase(request: VerificationRequest, phase: VerificationPhase, timeoutMs: number): Promise<void> {
  return withTimeout(
    new Promise<void>((resolve, reject) => {
      const check = () => {
        if (request.phase >= phase && request.phase !== VerificationPhase.Cancelled) {
          request.off(VerificationRequestEvent.Change, check);
          resolve();
        } else if (request.phase === VerificationPhase.Cancelled) {
          request.off(VerificationRequestEvent.Change, check);
          reject(new Error(`Verification cancelled: ${request.cancellationCode ?? 'unknown'}`));
        }
      };
      request.on(VerificationRequestEvent.Change, check);
      check();
    }),
    timeoutMs,
    `verification phase ${VerificationPhase[phase]}`,
  );
}

function withTimeout<T>(p: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout>;
  return Promise.race([
    p.finally(() => clearTimeout(timer)),
    new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`Timed out after ${ms} ms: ${what}`)), ms);
    }),
  ]);
}
