// The server object: configuration, state, routes, faults and the request pipeline.

import type { IncomingMessage, ServerResponse } from 'node:http';
import { MatrixError, methodNotAllowed, unrecognized } from './errors';
import { Reply, RequestContext } from './context';
import { Faults, type LoggedRequest } from './faults';
import { Router } from './router';
import { Store, type Json } from './store';
import { registerAuthRoutes } from './auth';
import { registerAccountRoutes } from './account';
import { registerRoomRoutes } from './rooms';
import { registerRoomHistoryRoutes } from './room-history';
import { registerDirectoryRoutes } from './directory';
import { registerSyncRoutes } from './sync';
import { registerDeviceRoutes } from './devices';
import { registerE2eeRoutes } from './e2ee';
import { registerKeyBackupRoutes } from './key-backup';
import { registerMediaRoutes } from './media';
import { registerControlRoutes } from './control';
import { Uia } from './uia';
import { Seeder } from './seed';

export type RegistrationMode = 'open' | 'token' | 'disabled';

export interface HomeserverConfig {
  serverName: string;
  registration: RegistrationMode;
  /** Tokens accepted by the registration-token stage, each with the uses left (null: unlimited). */
  registrationTokens: Map<string, number | null>;
  /** Extra keys of `/.well-known/matrix/client` (e.g. `org.matrix.msc4143.rtc_foci`); `null` answers 404. */
  wellKnown: Json | null;
  uploadSizeLimit: number;
  /** 'frozen': the unauthenticated `/_matrix/media/v3/download|thumbnail` answer 404, as on servers that froze them. */
  legacyMedia: 'serve' | 'frozen';
  /** false: no authenticated media (as before v1.11): `/versions` stops at v1.10 and `/_matrix/client/v1/media/*` is unrecognised. */
  authenticatedMedia: boolean;
  /**
   * true: edits are applied when events are served, as before v1.7: an edited event comes with its
   * latest edit's `m.new_content` as its content (whatever that holds) and only `{event_id,
   * origin_server_ts, sender}` of the edit bundled; `GET /rooms/{roomId}/event/{eventId}` alone
   * answers with the original content.
   */
  serverSideEdits: boolean;
  maxSyncTimeoutMs: number;
  turnServer: Json;
  defaultRoomVersion: string;
  /** User directory: every user (true) or only those sharing a room or in public rooms (false). */
  userDirectorySearchAll: boolean;
  /** `keys/device_signing/upload` asks for the password also for an account's first keys (older servers). */
  crossSigningFirstUploadAuth: boolean;
  /** A server from before v1.4: `/versions` stops at v1.3 and a filter with a field it does not know is refused (400 `M_BAD_JSON`). */
  strictFilters: boolean;
  /**
   * `m.presence` events in `/sync` carry the user's `displayname` and `avatar_url` (true), or only
   * the presence itself (false), as Synapse sends them.
   */
  presenceProfile: boolean;
  /** Token that the `/_test/` control API requires in `X-Test-Control`. */
  controlToken: string;
}

export interface KeyUploadOverlap {
  userId: string;
  deviceId: string;
  /** The request numbers (`seq`) of the earlier and the later upload. */
  seqs: [number, number];
}

const KEY_UPLOAD = /^\/_matrix\/client\/(r0|v3)\/keys\/upload$/;

function oneTimeKeyIds(body: unknown): Set<string> {
  const keys = (body as { one_time_keys?: unknown } | undefined)?.one_time_keys;
  return new Set(keys && typeof keys === 'object' ? Object.keys(keys) : []);
}

export class Homeserver {
  readonly config: HomeserverConfig;
  readonly store: Store;
  readonly router = new Router();
  readonly faults = new Faults();
  readonly uia: Uia;
  readonly seed: Seeder;
  readonly requests: LoggedRequest[] = [];
  /** Aborted when the server stops: long polls and delays end at once. */
  readonly stopping = new AbortController();
  baseUrl = '';
  /** Key uploads of one device that overlapped: the later arrived while the earlier was not yet answered. */
  readonly keyUploadOverlaps: KeyUploadOverlap[] = [];
  private seq = 0;
  private readonly requestListeners = new Set<(r: LoggedRequest) => void>();
  // `POST /keys/upload` received and not yet answered, per device.
  private readonly keyUploadsInFlight = new Map<string, Set<LoggedRequest>>();

  constructor(config: HomeserverConfig) {
    this.config = config;
    this.store = new Store(config.serverName, config);
    this.uia = new Uia(this);
    this.seed = new Seeder(this);
    registerAuthRoutes(this);
    registerAccountRoutes(this);
    registerRoomRoutes(this);
    registerRoomHistoryRoutes(this);
    registerDirectoryRoutes(this);
    registerSyncRoutes(this);
    registerDeviceRoutes(this);
    registerE2eeRoutes(this);
    registerKeyBackupRoutes(this);
    registerMediaRoutes(this);
    registerControlRoutes(this);
  }

  onRequest(listener: (r: LoggedRequest) => void): () => void {
    this.requestListeners.add(listener);
    return () => this.requestListeners.delete(listener);
  }

  /** Sleeps, ending early (false) when the server stops. */
  sleep(ms: number): Promise<boolean> {
    return new Promise((resolve) => {
      if (this.stopping.signal.aborted) return resolve(false);
      const t = setTimeout(() => {
        this.stopping.signal.removeEventListener('abort', onAbort);
        resolve(true);
      }, ms);
      const onAbort = () => {
        clearTimeout(t);
        resolve(false);
      };
      this.stopping.signal.addEventListener('abort', onAbort, { once: true });
    });
  }

  async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const method = (req.method ?? 'GET').toUpperCase();
    // Prefixing keeps a path such as `//x/y` a path rather than a host.
    const url = new URL(`http://localhost${(req.url ?? '/').startsWith('/') ? req.url : '/'}`);
    const path = url.pathname;
    setCors(res);
    const isControl = path.startsWith('/_test/');

    let raw: Buffer;
    try {
      raw = await readBody(req, Math.max(this.config.uploadSizeLimit, 1 << 20) + 1024);
    } catch (e) {
      if (e instanceof MatrixError) return send(res, e.status, e.body(), e.headers, method);
      res.destroy();
      return;
    }

    let entry: LoggedRequest | undefined;
    if (!isControl && method !== 'OPTIONS') {
      entry = {
        seq: ++this.seq,
        method,
        path: decodePath(path),
        url: req.url ?? '/',
        query: Object.fromEntries(url.searchParams),
        headers: Object.fromEntries(Object.entries(req.headers).map(([k, v]) => [k, Array.isArray(v) ? v.join(', ') : String(v)])),
        body: describeBody(raw, req.headers['content-type']),
        time: Date.now(),
      };
      this.requests.push(entry);
    }
    const endUpload = entry ? this.startKeyUpload(entry) : undefined;
    try {
      await this.respond(req, res, method, url, raw, entry);
    } finally {
      endUpload?.();
      // Listeners hear of a request once it has been answered (or dropped).
      if (entry) for (const l of this.requestListeners) l(entry);
    }
  }

  /** Notes a key upload as in flight for its device (and any overlap); answers its end. */
  private startKeyUpload(entry: LoggedRequest): (() => void) | undefined {
    if (entry.method !== 'POST' || !KEY_UPLOAD.test(entry.path)) return undefined;
    const token = /^Bearer (\S+)$/.exec(entry.headers.authorization ?? '')?.[1] ?? entry.query.access_token;
    const owner = token ? this.store.tokens.get(token) : undefined;
    if (!owner) return undefined;
    const device = `${owner.userId}\u0000${owner.deviceId}`;
    let inFlight = this.keyUploadsInFlight.get(device);
    if (!inFlight) this.keyUploadsInFlight.set(device, (inFlight = new Set()));
    for (const earlier of inFlight) this.keyUploadOverlaps.push({ ...owner, seqs: [earlier.seq, entry.seq] });
    inFlight.add(entry);
    const mine = inFlight;
    return () => {
      mine.delete(entry);
      if (mine.size === 0 && this.keyUploadsInFlight.get(device) === mine) this.keyUploadsInFlight.delete(device);
    };
  }

  /**
   * Whether another upload of the device, not yet answered, carries one of this upload's
   * one-time keys: Synapse stores both at once and answers the later with 500 (its unique
   * constraint on one-time keys).
   */
  private duplicatesKeyUploadInFlight(entry: LoggedRequest): boolean {
    if (entry.method !== 'POST' || !KEY_UPLOAD.test(entry.path)) return false;
    const ids = oneTimeKeyIds(entry.body);
    if (ids.size === 0) return false;
    for (const inFlight of this.keyUploadsInFlight.values()) {
      if (!inFlight.has(entry)) continue;
      for (const other of inFlight) if (other !== entry && [...oneTimeKeyIds(other.body)].some((id) => ids.has(id))) return true;
    }
    return false;
  }

  private async respond(
    req: IncomingMessage,
    res: ServerResponse,
    method: string,
    url: URL,
    raw: Buffer,
    entry: LoggedRequest | undefined,
  ): Promise<void> {
    const path = url.pathname;
    const isControl = path.startsWith('/_test/');

    if (method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }

    const fault = isControl ? undefined : this.faults.take(method, decodePath(path));
    if (fault) {
      if (fault.hold) {
        const released = this.faults.waitForRelease(fault.id).then(() => true);
        const stopped = new Promise<boolean>((resolve) => this.stopping.signal.addEventListener('abort', () => resolve(false), { once: true }));
        if (this.stopping.signal.aborted || !(await Promise.race([released, stopped]))) {
          res.destroy();
          return;
        }
      }
      if (fault.delayMs && !(await this.sleep(fault.delayMs))) {
        res.destroy();
        return;
      }
      if (fault.drop) {
        if (entry) entry.status = 0;
        req.socket.destroy();
        return;
      }
      if (fault.status !== undefined) {
        const body = fault.body ?? { errcode: fault.status === 429 ? 'M_LIMIT_EXCEEDED' : 'M_UNKNOWN', error: 'Injected fault' };
        if (entry) entry.status = fault.status;
        return send(res, fault.status, body, fault.headers ?? {}, method);
      }
      if (fault.deferMs) {
        if (entry) entry.status = 200;
        send(res, 200, fault.body ?? {}, fault.headers ?? {}, method);
        if (await this.sleep(fault.deferMs)) await this.runRoute(req, method, url, raw, undefined);
        return;
      }
    }

    if (entry && this.duplicatesKeyUploadInFlight(entry)) {
      entry.status = 500;
      return send(res, 500, { errcode: 'M_UNKNOWN', error: 'Internal server error' }, {}, method);
    }
    const { status, body, headers } = await this.runRoute(req, method, url, raw, entry);
    if (entry) entry.status = status;
    if (res.destroyed) return;
    send(res, status, body, headers, method);
  }

  /** Runs the route's handler; its answer as status, body and headers. */
  private async runRoute(
    req: IncomingMessage,
    method: string,
    url: URL,
    raw: Buffer,
    entry: LoggedRequest | undefined,
  ): Promise<{ status: number; body: unknown; headers: Record<string, string> }> {
    const path = url.pathname;
    const match = this.router.match(method, path);
    let status: number;
    let body: unknown;
    let headers: Record<string, string> = {};
    try {
      if (match === undefined) throw unrecognized();
      if (match === 'method') throw methodNotAllowed();
      const ctx = new RequestContext(this, req, path, url.searchParams, match.params, raw);
      if (entry) entry.userId = userOf(this, ctx);
      const result = await match.handler(ctx);
      if (result instanceof Reply) {
        status = result.status;
        body = result.body;
        headers = result.headers;
      } else {
        status = 200;
        body = result ?? {};
      }
    } catch (e) {
      if (e instanceof MatrixError) {
        status = e.status;
        body = e.body();
        headers = e.headers;
      } else {
        console.error('[homeserver] handler failed', method, path, e);
        status = 500;
        body = { errcode: 'M_UNKNOWN', error: 'Internal server error' };
      }
    }
    return { status, body, headers };
  }
}

/** The path with percent-escapes decoded (room ids appear as `!id:server`). */
function decodePath(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

function userOf(hs: Homeserver, ctx: RequestContext): string | undefined {
  try {
    const token = ctx.accessToken();
    return token ? hs.store.tokens.get(token)?.userId : undefined;
  } catch {
    return undefined;
  }
}

export function setCors(res: ServerResponse): void {
  res.setHeader('Access-Control-Allow-Origin', '*');
  res.setHeader('Access-Control-Allow-Methods', 'GET, HEAD, POST, PUT, DELETE, OPTIONS');
  res.setHeader('Access-Control-Allow-Headers', 'X-Requested-With, Content-Type, Authorization, Date');
  res.setHeader('Access-Control-Expose-Headers', 'ETag, Synapse-Trace-Id, Synapse-Server-Name');
}

function send(res: ServerResponse, status: number, body: unknown, headers: Record<string, string>, method: string): void {
  if (res.headersSent || res.destroyed) return;
  let payload: Buffer;
  if (Buffer.isBuffer(body)) {
    payload = body;
  } else {
    payload = Buffer.from(JSON.stringify(body ?? {}), 'utf8');
    if (!Object.keys(headers).some((h) => h.toLowerCase() === 'content-type')) {
      headers = { ...headers, 'Content-Type': 'application/json' };
    }
  }
  res.writeHead(status, {
    ...headers,
    'Content-Length': String(payload.length),
    'Cache-Control': headers['Cache-Control'] ?? 'no-cache, no-store, must-revalidate',
  });
  res.end(method === 'HEAD' ? undefined : payload);
}

function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length'] ?? 0);
    if (declared > limit) {
      reject(new MatrixError(413, 'M_TOO_LARGE', 'Upload request body is too large'));
      req.resume();
      return;
    }
    const chunks: Buffer[] = [];
    let size = 0;
    req.on('data', (c: Buffer) => {
      size += c.length;
      if (size > limit) {
        reject(new MatrixError(413, 'M_TOO_LARGE', 'Upload request body is too large'));
        req.removeAllListeners('data');
        req.resume();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function describeBody(raw: Buffer, contentType: string | undefined): unknown {
  if (raw.length === 0) return undefined;
  const type = (contentType ?? '').toLowerCase();
  if (type.includes('json') || type === '') {
    try {
      return JSON.parse(raw.toString('utf8'));
    } catch {
      // fall through
    }
  }
  if (type.startsWith('text/')) return raw.toString('utf8');
  return { bytes: raw.length, contentType: contentType ?? null };
}
