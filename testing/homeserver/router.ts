// A small route table: patterns such as `/_matrix/client/v3/rooms/{roomId}/send/{type}/{txnId}`.
// Path parameters are percent-decoded; `{name*}` takes the rest of the path.

import type { RequestContext } from './context';

export type Handler = (ctx: RequestContext) => Promise<unknown> | unknown;

interface Route {
  method: string;
  pattern: string;
  regex: RegExp;
  names: string[];
  handler: Handler;
}

export interface RouteMatch {
  handler: Handler;
  params: Record<string, string>;
  pattern: string;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler): void {
    const names: string[] = [];
    const source = pattern
      .split('/')
      .map((part) => {
        const rest = /^\{(\w+)\*\}$/.exec(part);
        if (rest) {
          names.push(rest[1]);
          return '(.+)';
        }
        const one = /^\{(\w+)\}$/.exec(part);
        if (one) {
          names.push(one[1]);
          return '([^/]+)';
        }
        return part.replace(/[.*+?^$()|[\]\\]/g, '\\$&');
      })
      .join('/');
    this.routes.push({ method, pattern, regex: new RegExp(`^${source}$`), names, handler });
  }

  /** Adds the same handler under several API versions (`r0`, `v3`, ...). */
  addVersions(method: string, versions: string[], pattern: string, handler: Handler): void {
    for (const v of versions) this.add(method, pattern.replace('{version}', v), handler);
  }

  /** `undefined` when nothing matches the path; `'method'` when only the method is wrong. */
  match(method: string, path: string): RouteMatch | 'method' | undefined {
    let pathMatched = false;
    for (const route of this.routes) {
      const m = route.regex.exec(path);
      if (!m) continue;
      pathMatched = true;
      if (route.method !== method && !(method === 'HEAD' && route.method === 'GET')) continue;
      const params: Record<string, string> = {};
      let bad = false;
      route.names.forEach((name, i) => {
        try {
          params[name] = decodeURIComponent(m[i + 1]);
        } catch {
          bad = true;
        }
      });
      if (bad) continue;
      return { handler: route.handler, params, pattern: route.pattern };
    }
    return pathMatched ? 'method' : undefined;
  }
}
