// The in-memory test homeserver: `startHomeserver()` starts one on 127.0.0.1 (port chosen by
// the OS, HTTP or HTTPS with a throwaway CA) and returns the handle that tests use.

import { createServer as createHttpServer, type Server } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { randomBytes } from 'node:crypto';
import type { AddressInfo, Socket } from 'node:net';
import { createTestCa, type TestCa } from '../tls/test-ca';
import { Homeserver, type HomeserverConfig, type KeyUploadOverlap, type RegistrationMode } from './homeserver';
import type { Fault, FaultSpec, LoggedRequest } from './faults';
import { pathMatcher } from './faults';
import { Seeder } from './seed';
import { applyConfig } from './control';
import type { Json, Store } from './store';

export type { FaultSpec, Fault, KeyUploadOverlap, LoggedRequest, RegistrationMode, TestCa };
export { Seeder };

export interface HomeserverOptions {
  /** Serve HTTPS: `true` makes a throwaway CA with openssl; or give a certificate and key. */
  tls?: boolean | { cert: string; key: string; caCert?: string };
  /** Default 'localhost': user ids are `@name:localhost`. */
  serverName?: string;
  /** Default 'open' (the dummy stage). */
  registration?: RegistrationMode;
  /** Tokens for registration mode 'token', with their uses (null: unlimited). Default `{ 'test-token': null }`. */
  registrationTokens?: Record<string, number | null>;
  /** Keys added to `/.well-known/matrix/client` (e.g. `org.matrix.msc4143.rtc_foci`); `null` makes it 404. */
  wellKnown?: Json | null;
  /** `m.upload.size` in bytes. Default 50 MiB. */
  uploadSizeLimit?: number;
  legacyMedia?: 'serve' | 'frozen';
  /** false: a server from before authenticated media (`/versions` up to v1.10, `/_matrix/client/v1/media/*` unrecognised). Default true. */
  authenticatedMedia?: boolean;
  /** true: a server from before v1.7 that applies edits when it serves events (see `HomeserverConfig`). Default false. */
  serverSideEdits?: boolean;
  /** Upper bound of a sync long poll. Default 30 s. */
  maxSyncTimeoutMs?: number;
  turnServer?: Json;
  defaultRoomVersion?: string;
  userDirectorySearchAll?: boolean;
  /**
   * Cross-signing keys need user-interactive auth (password) also for an account's very first
   * upload, as on older servers. Default true; false behaves like newer servers.
   */
  crossSigningFirstUploadAuth?: boolean;
  /**
   * A server from before v1.4, as strict about filters as some are: `/versions` stops at v1.3,
   * and a filter (uploaded, or inline in `/sync`) with a field it does not know, such as
   * `unread_thread_notifications`, is refused with 400 `M_BAD_JSON`. Default false.
   */
  strictFilters?: boolean;
  /** false: presence in `/sync` without the user's name and avatar, as Synapse sends it. Default true. */
  presenceProfile?: boolean;
  /** The server stops by itself after this long. Default 15 minutes. */
  lifetimeMs?: number;
  /** Fixed port; default 0 (chosen by the OS). */
  port?: number;
  controlToken?: string;
}

export interface StartedHomeserver {
  /** Base URL, e.g. `https://127.0.0.1:41234`. */
  url: string;
  serverName: string;
  /** Present for `tls: true`: the CA that clients must trust. */
  ca?: TestCa;
  /** Value of the `X-Test-Control` header for the `/_test/` control API. */
  controlToken: string;
  seed: Seeder;
  store: Store;
  /** Every request received (except OPTIONS and the control API), in order. */
  requests: LoggedRequest[];
  /** Requests matching a method and a path pattern (`*` one segment, `**` any rest). */
  requestsTo(method: string, path: string | RegExp): LoggedRequest[];
  /** Resolves with the first (later or earlier) request that matches; rejects after `timeoutMs`. */
  waitForRequest(match: { method?: string; path: string | RegExp; after?: number }, timeoutMs?: number): Promise<LoggedRequest>;
  clearRequests(): void;
  /** `POST /keys/upload` of one device that arrived while an earlier one of it was not yet answered. */
  keyUploadOverlaps(): KeyUploadOverlap[];
  /** Adds a fault; returns its id. */
  fault(spec: FaultSpec): number;
  removeFault(id: number): void;
  /** Lets the requests a holding fault keeps waiting go on; later matches pass it. */
  releaseFault(id: number): void;
  clearFaults(): void;
  faults(): Fault[];
  /** Answers the next `times` (default 1) matching requests with 429 `M_LIMIT_EXCEEDED`. */
  rateLimit(spec: { method?: string; path: string | RegExp; retryAfterMs?: number; times?: number }): number;
  /** Changes settings while running (names as in the control API: registration, well_known, upload_size_limit, ...). */
  configure(changes: Json): void;
  stop(): Promise<void>;
}

export async function startHomeserver(opts: HomeserverOptions = {}): Promise<StartedHomeserver> {
  const config: HomeserverConfig = {
    serverName: opts.serverName ?? 'localhost',
    registration: opts.registration ?? 'open',
    registrationTokens: new Map(Object.entries(opts.registrationTokens ?? { 'test-token': null })),
    wellKnown: opts.wellKnown === undefined ? {} : opts.wellKnown,
    uploadSizeLimit: opts.uploadSizeLimit ?? 50 * 1024 * 1024,
    legacyMedia: opts.legacyMedia ?? 'serve',
    authenticatedMedia: opts.authenticatedMedia ?? true,
    serverSideEdits: opts.serverSideEdits ?? false,
    maxSyncTimeoutMs: opts.maxSyncTimeoutMs ?? 30_000,
    turnServer: opts.turnServer ?? {},
    defaultRoomVersion: opts.defaultRoomVersion ?? '10',
    userDirectorySearchAll: opts.userDirectorySearchAll ?? false,
    crossSigningFirstUploadAuth: opts.crossSigningFirstUploadAuth ?? true,
    strictFilters: opts.strictFilters ?? false,
    presenceProfile: opts.presenceProfile ?? true,
    controlToken: opts.controlToken ?? randomBytes(18).toString('base64url'),
  };
  const hs = new Homeserver(config);

  let ca: TestCa | undefined;
  let server: Server;
  const handler = (req: Parameters<Homeserver['handle']>[0], res: Parameters<Homeserver['handle']>[1]) => {
    hs.handle(req, res).catch((e) => {
      console.error('[homeserver] request failed', e);
      if (!res.headersSent) res.writeHead(500);
      res.end();
    });
  };
  if (opts.tls) {
    let cert: string;
    let key: string;
    if (opts.tls === true) {
      ca = await createTestCa();
      cert = ca.cert;
      key = ca.key;
    } else {
      cert = opts.tls.cert;
      key = opts.tls.key;
    }
    server = createHttpsServer({ cert, key }, handler);
  } else {
    server = createHttpServer(handler);
  }
  server.keepAliveTimeout = 5_000;
  const sockets = new Set<Socket>();
  server.on('connection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  // TLS sockets appear as 'secureConnection' on https servers; their raw sockets are tracked above.

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port ?? 0, '127.0.0.1', () => resolve());
  });
  server.unref();
  const port = (server.address() as AddressInfo).port;
  const url = `${opts.tls ? 'https' : 'http'}://127.0.0.1:${port}`;
  hs.baseUrl = url;

  let stopped: Promise<void> | undefined;
  const stop = () => {
    stopped ??= (async () => {
      clearTimeout(lifetime);
      hs.stopping.abort();
      for (const room of hs.store.rooms.values()) for (const t of room.typing.values()) clearTimeout(t);
      await new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections?.();
        for (const s of sockets) s.destroy();
      });
      await ca?.cleanup();
    })();
    return stopped;
  };
  const lifetime = setTimeout(() => void stop(), opts.lifetimeMs ?? 15 * 60_000);
  lifetime.unref();

  const matches = (m: { method?: string; path: string | RegExp }) => {
    const p = pathMatcher(m.path);
    return (r: LoggedRequest) => (!m.method || r.method === m.method.toUpperCase()) && p(r.path);
  };

  return {
    url,
    serverName: config.serverName,
    ca,
    controlToken: config.controlToken,
    seed: hs.seed,
    store: hs.store,
    requests: hs.requests,
    requestsTo: (method, path) => hs.requests.filter(matches({ method, path })),
    waitForRequest: (m, timeoutMs = 10_000) =>
      new Promise((resolve, reject) => {
        const test = matches(m);
        const after = m.after ?? 0;
        const found = hs.requests.find((r) => r.seq > after && test(r));
        if (found) return resolve(found);
        const timer = setTimeout(() => {
          off();
          reject(new Error(`No request ${m.method ?? '*'} ${String(m.path)} within ${timeoutMs} ms`));
        }, timeoutMs);
        const off = hs.onRequest((r) => {
          if (r.seq > after && test(r)) {
            clearTimeout(timer);
            off();
            resolve(r);
          }
        });
      }),
    clearRequests: () => {
      hs.requests.length = 0;
    },
    keyUploadOverlaps: () => [...hs.keyUploadOverlaps],
    fault: (spec) => hs.faults.add(spec),
    removeFault: (id) => void hs.faults.remove(id),
    releaseFault: (id) => void hs.faults.release(id),
    clearFaults: () => hs.faults.clear(),
    faults: () => hs.faults.active,
    rateLimit: (spec) => hs.faults.rateLimit(spec),
    configure: (changes) => applyConfig(hs, changes),
    stop,
  };
}
