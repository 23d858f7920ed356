// A stand-in identity-verification service for the project's tests: plain
// HTTP on loopback, CORS for one page origin with credentials, and the three
// operations of the client (status, submit, staff check). Each test scripts
// the answers per operation; without a script an operation answers 404.
// Every request is logged with its decoded path, its cookies and, for a
// submit, the form's fields in order.

import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export type Operation = 'status' | 'submit' | 'check';

/** An answer: status, body (objects are sent as JSON) and further headers, or a request left hanging. */
export type Answer = { status?: number; body?: unknown; contentType?: string; headers?: Record<string, string> } | 'hang';

/** A scripted answer, fixed or made when the request arrives. */
export type Script = Answer | ((request: LoggedRequest) => Answer);

export interface FormField {
  name: string;
  /** A file's name, or null for a text field. */
  fileName: string | null;
  /** A text field's value, or a file's size in bytes. */
  value: string | number;
}

export interface LoggedRequest {
  operation: Operation | null;
  method: string;
  /** The path as it came, still percent-encoded. */
  rawPath: string;
  /** The user id decoded from the path (status and staff check). */
  userId: string | null;
  cookie: string;
  origin: string;
  fields: FormField[];
}

export interface IdentityService {
  url: string;
  requests: LoggedRequest[];
  /** Answers of the next requests of an operation, in order; the last one stays for the rest. */
  script(operation: Operation, ...answers: Script[]): void;
  /** Lets the page at `origin` read answers, with credentials. */
  allowOrigin(origin: string): void;
  stop(): Promise<void>;
}

function operationOf(method: string, path: string): { operation: Operation | null; userId: string | null } {
  const status = /^\/api\/verification\/status\/([^/]+)$/.exec(path);
  if (method === 'GET' && status) return { operation: 'status', userId: decodeURIComponent(status[1]) };
  const check = /^\/api\/verification\/check\/([^/]+)$/.exec(path);
  if (method === 'GET' && check) return { operation: 'check', userId: decodeURIComponent(check[1]) };
  if (method === 'POST' && path === '/api/verification') return { operation: 'submit', userId: null };
  return { operation: null, userId: null };
}

async function readBody(req: IncomingMessage): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks);
}

async function formFields(req: IncomingMessage, body: Buffer): Promise<FormField[]> {
  const type = req.headers['content-type'] ?? '';
  if (!type.startsWith('multipart/form-data')) return [];
  const form = await new Response(new Uint8Array(body), { headers: { 'content-type': type } }).formData();
  return [...form.entries()].map(([name, value]) =>
    typeof value === 'string' ? { name, fileName: null, value } : { name, fileName: value.name, value: value.size },
  );
}

export async function startIdentityService(): Promise<IdentityService> {
  const requests: LoggedRequest[] = [];
  const scripts = new Map<Operation, Script[]>();
  const hanging = new Set<ServerResponse>();
  let allowedOrigin = '';

  const cors = (req: IncomingMessage, res: ServerResponse) => {
    if (allowedOrigin && req.headers.origin === allowedOrigin) {
      res.setHeader('Access-Control-Allow-Origin', allowedOrigin);
      res.setHeader('Access-Control-Allow-Credentials', 'true');
      res.setHeader('Vary', 'Origin');
    }
  };

  const server = createServer((req, res) => {
    void (async () => {
      cors(req, res);
      const method = req.method ?? 'GET';
      const rawPath = new URL(req.url ?? '/', 'http://x').pathname;
      if (method === 'OPTIONS') {
        res.writeHead(204, { 'Access-Control-Allow-Methods': 'GET, POST', 'Access-Control-Allow-Headers': 'Content-Type' });
        return res.end();
      }
      const body = await readBody(req);
      const { operation, userId } = operationOf(method, rawPath);
      const logged: LoggedRequest = {
        operation,
        method,
        rawPath,
        userId,
        cookie: req.headers.cookie ?? '',
        origin: req.headers.origin ?? '',
        fields: operation === 'submit' ? await formFields(req, body) : [],
      };
      requests.push(logged);
      const queue = operation ? scripts.get(operation) : undefined;
      const script: Script = (queue && (queue.length > 1 ? queue.shift() : queue[0])) ?? {
        status: 404,
        body: 'Not Found',
        contentType: 'text/plain',
      };
      const answer = typeof script === 'function' ? script(logged) : script;
      if (answer === 'hang') {
        hanging.add(res);
        return;
      }
      const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body ?? {});
      const contentType = answer.contentType ?? (typeof answer.body === 'string' ? 'text/html' : 'application/json');
      res.writeHead(answer.status ?? 200, { ...answer.headers, 'Content-Type': contentType });
      res.end(text);
    })().catch((err: unknown) => {
      res.writeHead(500);
      res.end(String(err));
    });
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    script(operation, ...answers) {
      scripts.set(operation, answers);
    },
    allowOrigin(origin) {
      allowedOrigin = origin;
    },
    stop() {
      for (const res of hanging) res.destroy();
      server.closeAllConnections();
      return new Promise<void>((r) => server.close(() => r()));
    },
  };
}
