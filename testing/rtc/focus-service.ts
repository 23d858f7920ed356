// A LiveKit token service ("focus") for the project's tests: HTTPS on
// loopback with a throwaway certificate, CORS with preflight, and
// `POST /sfu/get`, which confirms the Matrix OpenID token at the homeserver
// (`/_matrix/federation/v1/openid/userinfo`) and answers the conference URL
// with an HS256 access token whose identity is the user id, ":" and the
// device id. Every request is logged; faults replace answers.

import { createHmac, randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer } from 'node:https';
import type { AddressInfo } from 'node:net';
import { createTestCa, type TestCa } from '../tls/test-ca';

export interface FocusRequest {
  method: string;
  path: string;
  /** The raw body text. */
  body: string;
  status: number;
  /** The identity put into the issued token, when one was issued. */
  identity?: string;
  jwt?: string;
}

export interface FocusFault {
  status?: number;
  /** Answer body (a text is sent as it is, anything else as JSON). */
  body?: unknown;
  delayMs?: number;
  /** Applies to the next N requests to /sfu/get (default: all). */
  times?: number;
}

export interface FocusServiceOptions {
  /** Where OpenID tokens are confirmed. */
  homeserverUrl: string;
  /** The conference server URL handed out with each token. */
  conferenceUrl: string;
  /** Reuse a CA (else a fresh one is made). */
  ca?: TestCa;
}

export interface FocusService {
  url: string;
  ca: TestCa;
  spkiSha256: string;
  secret: string;
  requests: FocusRequest[];
  fault(f: FocusFault | null): void;
  /** The identity a token of this service names, or null when it is not this service's. */
  verify(jwt: string): { identity: string; room: string } | null;
  stop(): Promise<void>;
}

const b64url = (data: Buffer | string) => Buffer.from(data).toString('base64url');

function sign(secret: string, payload: Record<string, unknown>): string {
  const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(payload));
  const mac = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${mac}`;
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type, Authorization',
};

export async function startFocusService(opts: FocusServiceOptions): Promise<FocusService> {
  const ca = opts.ca ?? (await createTestCa());
  const secret = randomBytes(24).toString('hex');
  const requests: FocusRequest[] = [];
  let fault: FocusFault | null = null;

  const send = (res: ServerResponse, status: number, body: unknown) => {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, { ...CORS, 'Content-Type': typeof body === 'string' ? 'text/plain' : 'application/json' });
    res.end(text);
  };

  async function sfuGet(text: string): Promise<{ status: number; body: unknown; identity?: string; jwt?: string }> {
    let body: Record<string, unknown>;
    try {
      body = JSON.parse(text) as Record<string, unknown>;
    } catch {
      return { status: 400, body: { errcode: 'M_BAD_JSON', error: 'not JSON' } };
    }
    const openid = body.openid_token as Record<string, unknown> | undefined;
    if (typeof body.room !== 'string' || typeof openid?.access_token !== 'string' || typeof body.device_id !== 'string') {
      return { status: 400, body: { errcode: 'M_BAD_JSON', error: 'missing fields' } };
    }
    const check = await fetch(
      `${opts.homeserverUrl.replace(/\/+$/, '')}/_matrix/federation/v1/openid/userinfo?access_token=${encodeURIComponent(openid.access_token)}`,
    );
    if (!check.ok) return { status: 401, body: { errcode: 'M_UNAUTHORIZED', error: 'OpenID token not accepted' } };
    const { sub } = (await check.json()) as { sub: string };
    const identity = `${sub}:${body.device_id}`;
    const jwt = sign(secret, {
      sub: identity,
      iss: 'test-focus',
      exp: Math.floor(Date.now() / 1000) + 3600,
      video: { room: body.room, roomJoin: true },
    });
    return { status: 200, body: { url: opts.conferenceUrl, jwt }, identity, jwt };
  }

  const server = createServer({ cert: ca.cert, key: ca.key }, (req, res) => {
    void (async () => {
      const path = new URL(req.url ?? '/', 'https://x').pathname;
      if (req.method === 'OPTIONS') {
        res.writeHead(204, CORS);
        res.end();
        return;
      }
      const text = await readBody(req);
      if (req.method !== 'POST' || path !== '/sfu/get') {
        requests.push({ method: req.method ?? '', path, body: text, status: 404 });
        send(res, 404, { errcode: 'M_NOT_FOUND' });
        return;
      }
      const f = fault;
      if (f) {
        if (f.times !== undefined && --f.times <= 0) fault = null;
        if (f.delayMs) await new Promise((r) => setTimeout(r, f.delayMs));
        if (f.status !== undefined || f.body !== undefined) {
          const status = f.status ?? 200;
          requests.push({ method: 'POST', path, body: text, status });
          send(res, status, f.body ?? '');
          return;
        }
      }
      const answer = await sfuGet(text);
      requests.push({ method: 'POST', path, body: text, status: answer.status, identity: answer.identity, jwt: answer.jwt });
      send(res, answer.status, answer.body);
    })().catch((err: unknown) => {
      if (!res.headersSent) send(res, 500, String(err));
    });
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address() as AddressInfo;

  return {
    url: `https://127.0.0.1:${port}`,
    ca,
    spkiSha256: ca.spkiSha256,
    secret,
    requests,
    fault: (f) => {
      fault = f ? { ...f } : null;
    },
    verify(jwt) {
      const [head, body, mac] = jwt.split('.');
      if (!head || !body || mac !== createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url')) return null;
      const payload = JSON.parse(Buffer.from(body, 'base64url').toString('utf8')) as { sub: string; video: { room: string } };
      return { identity: payload.sub, room: payload.video.room };
    },
    async stop() {
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
      if (!opts.ca) await ca.cleanup();
    },
  };
}
