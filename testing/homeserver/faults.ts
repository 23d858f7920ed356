// Injected faults per route and the log of received requests.

export interface FaultSpec {
  /** Method to match; any method when absent. */
  method?: string;
  /**
   * Path (percent-escapes decoded) to match: an exact path, a pattern with `*` (one path segment) and `**` (any rest),
   * or a regular expression (source string when sent over the control API).
   */
  path: string | RegExp;
  /** Answer with this status instead of handling the request. */
  status?: number;
  /** Body of that answer (JSON); defaults to a Matrix error for the status. */
  body?: unknown;
  headers?: Record<string, string>;
  /** Wait this long before answering (or before handling when there is no status). */
  delayMs?: number;
  /** Destroy the connection without an answer. */
  drop?: boolean;
  /**
   * Keep each matching request waiting until the fault is released (`releaseFault`) or removed,
   * then go on with the rest of the fault (or handle it): which of two requests the server
   * carries out first is the test's to choose.
   */
  hold?: boolean;
  /**
   * Answer at once with 200 and `body` (default `{}`), and carry the request out this much later:
   * what the server has accepted arrives late, as to-device messages from another server can.
   */
  deferMs?: number;
  /** Apply to this many matching requests, then let requests through. Default: every request. */
  times?: number;
}

export interface Fault extends FaultSpec {
  id: number;
  hits: number;
}

export interface LoggedRequest {
  seq: number;
  method: string;
  /** Path with percent-escapes decoded, e.g. `/_matrix/client/v3/rooms/!abc:localhost/send/...`. */
  path: string;
  /** Path and query as received. */
  url: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  /** Parsed JSON body, the text for other text bodies, `{ bytes }` for binary ones, undefined when empty. */
  body: unknown;
  status?: number;
  userId?: string;
  time: number;
}

export function pathMatcher(path: string | RegExp): (p: string) => boolean {
  if (path instanceof RegExp) return (p) => path.test(p);
  if (!path.includes('*')) return (p) => p === path;
  const source = path
    .split(/(\*\*|\*)/)
    .map((part) => (part === '**' ? '.*' : part === '*' ? '[^/]+' : part.replace(/[.+?^${}()|[\]\\]/g, '\\$&')))
    .join('');
  const re = new RegExp(`^${source}$`);
  return (p) => re.test(p);
}

export class Faults {
  private nextId = 1;
  private readonly list: (Fault & { matches: (p: string) => boolean })[] = [];
  // Requests kept waiting by a holding fault, by its id.
  private readonly held = new Map<number, Set<() => void>>();

  add(spec: FaultSpec): number {
    if (spec.times !== undefined && (!Number.isInteger(spec.times) || spec.times < 1)) {
      throw new Error('times must be a positive integer');
    }
    if (spec.status !== undefined && (!Number.isInteger(spec.status) || spec.status < 100 || spec.status > 599)) {
      throw new Error('status must be an HTTP status code');
    }
    const id = this.nextId++;
    this.list.push({ ...spec, id, hits: 0, matches: pathMatcher(spec.path) });
    return id;
  }

  /** Answers the next `times` matching requests with 429 `M_LIMIT_EXCEEDED`. */
  rateLimit(spec: { method?: string; path: string | RegExp; retryAfterMs?: number; times?: number }): number {
    const retry = spec.retryAfterMs ?? 500;
    return this.add({
      method: spec.method,
      path: spec.path,
      times: spec.times ?? 1,
      status: 429,
      body: { errcode: 'M_LIMIT_EXCEEDED', error: 'Too Many Requests', retry_after_ms: retry },
      headers: { 'Retry-After': String(Math.max(1, Math.ceil(retry / 1000))) },
    });
  }

  remove(id: number): boolean {
    const i = this.list.findIndex((f) => f.id === id);
    if (i < 0) return false;
    this.list.splice(i, 1);
    this.release(id);
    return true;
  }

  clear(): void {
    this.list.length = 0;
    for (const id of [...this.held.keys()]) this.release(id);
  }

  /** Lets the requests that fault `id` holds go on; later matches are no longer held. */
  release(id: number): boolean {
    const f = this.list.find((x) => x.id === id);
    if (f) f.hold = false;
    const waiting = this.held.get(id);
    this.held.delete(id);
    for (const go of waiting ?? []) go();
    return f !== undefined || waiting !== undefined;
  }

  /** Waits until fault `id` is released or removed. */
  waitForRelease(id: number): Promise<void> {
    return new Promise((resolve) => {
      let waiting = this.held.get(id);
      if (!waiting) this.held.set(id, (waiting = new Set()));
      waiting.add(resolve);
    });
  }

  get active(): Fault[] {
    return this.list.map(({ matches: _m, ...f }) => f);
  }

  /** The fault that applies to this request, counting it as a hit. */
  take(method: string, path: string): Fault | undefined {
    for (const f of this.list) {
      if (f.method && f.method.toUpperCase() !== method) continue;
      if (!f.matches(path)) continue;
      if (f.times !== undefined && f.hits >= f.times) continue;
      f.hits += 1;
      return f;
    }
    return undefined;
  }
}
