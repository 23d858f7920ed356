// What a route handler gets: the parsed request and the server it runs in.

import type { IncomingMessage } from 'node:http';
import type { Homeserver } from './homeserver';
import type { Device, User } from './store';
import { MatrixError, missingParam, invalidParam, notJson } from './errors';

/** A handler returns a plain object (sent as JSON with status 200) or a `Reply`. */
export class Reply {
  readonly status: number;
  readonly body: unknown;
  readonly headers: Record<string, string>;
  constructor(status: number, body: unknown, headers: Record<string, string> = {}) {
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}

export interface Session {
  user: User;
  device: Device;
  accessToken: string;
}

export class RequestContext {
  readonly hs: Homeserver;
  readonly req: IncomingMessage;
  readonly method: string;
  readonly path: string;
  readonly query: URLSearchParams;
  readonly params: Record<string, string>;
  readonly rawBody: Buffer;
  private parsed: { ok: true; value: unknown } | { ok: false } | undefined;

  constructor(hs: Homeserver, req: IncomingMessage, path: string, query: URLSearchParams, params: Record<string, string>, rawBody: Buffer) {
    this.hs = hs;
    this.req = req;
    this.method = req.method ?? 'GET';
    this.path = path;
    this.query = query;
    this.params = params;
    this.rawBody = rawBody;
  }

  /** The JSON object body; an empty body counts as `{}`. */
  json(): Record<string, any> {
    if (this.parsed === undefined) {
      if (this.rawBody.length === 0) this.parsed = { ok: true, value: {} };
      else {
        try {
          this.parsed = { ok: true, value: JSON.parse(this.rawBody.toString('utf8')) };
        } catch {
          this.parsed = { ok: false };
        }
      }
    }
    if (!this.parsed.ok) throw notJson();
    const v = this.parsed.value;
    if (typeof v !== 'object' || v === null || Array.isArray(v)) throw notJson('Content must be a JSON object.');
    return v as Record<string, any>;
  }

  /** The access token from the Authorization header or, unless `headerOnly`, the query. */
  accessToken(headerOnly = false): string | undefined {
    const header = this.req.headers.authorization;
    if (header !== undefined) {
      const m = /^Bearer (\S+)$/.exec(header);
      if (!m) throw new MatrixError(401, 'M_MISSING_TOKEN', 'Missing access token');
      return m[1];
    }
    if (headerOnly) return undefined;
    return this.query.get('access_token') ?? undefined;
  }

  /** The signed-in session, or 401 `M_MISSING_TOKEN` / `M_UNKNOWN_TOKEN`. */
  session(opts: { headerOnly?: boolean } = {}): Session {
    const token = this.accessToken(opts.headerOnly);
    if (token === undefined) throw new MatrixError(401, 'M_MISSING_TOKEN', 'Missing access token');
    const found = this.hs.store.sessionForToken(token);
    if (!found) {
      throw new MatrixError(401, 'M_UNKNOWN_TOKEN', 'Invalid access token passed.', { soft_logout: false });
    }
    found.device.lastSeenTs = Date.now();
    found.device.lastSeenIp = this.req.socket.remoteAddress ?? '127.0.0.1';
    return { ...found, accessToken: token };
  }

  /** The session whose user must be the `{userId}` of the path. */
  ownSession(userId: string, what: string): Session {
    const s = this.session();
    if (s.user.userId !== userId) throw new MatrixError(403, 'M_FORBIDDEN', `Cannot ${what} for other users.`);
    return s;
  }

  /** Runs user-interactive auth on this request's body; see `Uia.check`. */
  uiaBody(purpose: string, flows: string[][], user?: User): Record<string, any> {
    return this.hs.uia.check({ purpose, flows, body: this.json(), user });
  }

  intParam(name: string, fallback?: number): number | undefined {
    const raw = this.query.get(name);
    if (raw === null) return fallback;
    if (!/^-?\d+$/.test(raw)) throw invalidParam(`Query parameter '${name}' must be an integer`);
    return Number(raw);
  }

  requiredIntParam(name: string): number {
    const v = this.intParam(name);
    if (v === undefined) throw missingParam(`Missing integer query parameter '${name}'`);
    return v;
  }
}
