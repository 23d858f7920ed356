import type { Page } from 'playwright-core';
import type { HostArgs, HostBridge, HostCommand, HostResponseHead } from '../../ui/shell/host/host-bridge';

type Answers = { [K in HostCommand]?: (args: HostArgs<K>) => unknown };

// A stand-in for the desktop host's bridge on Linux, put into the page before
// any script runs (`context.addInitScript(installLinuxHostBridge)`; it is sent
// to the page as its source text, so it uses nothing from outside itself). It
// records every invoke call in `window.__hostCalls`, answers the platform
// query, and carries the HTTP plugin's requests out through the browser's own
// fetch (so the session can sign in against the test homeserver). Every other
// command answers null: no vault (the secrets stay in memory), no data
// directory, no window.
export function installLinuxHostBridge(): void {
  interface Pending {
    request?: HostArgs<'plugin:http|fetch'>['clientConfig'];
    reader?: ReadableStreamDefaultReader<Uint8Array>;
    abort: AbortController;
  }
  const calls: { command: string; args: unknown }[] = [];
  const pending = new Map<number, Pending>();
  let nextId = 1;
  const keep = (entry: Pending) => {
    const id = nextId++;
    pending.set(id, entry);
    return id;
  };
  const cancel = ({ rid }: { rid: number }) => {
    pending.get(rid)?.abort.abort();
    pending.delete(rid);
    return null;
  };
  const answers: Answers = {
    'plugin:os|platform': () => 'linux',
    'plugin:http|fetch': ({ clientConfig }) => keep({ request: clientConfig, abort: new AbortController() }),
    async 'plugin:http|fetch_send'({ rid }): Promise<HostResponseHead> {
      const { request, abort } = pending.get(rid)!;
      pending.delete(rid);
      const res = await fetch(request!.url, {
        method: request!.method,
        headers: request!.headers,
        body: request!.data as BodyInit | null,
        signal: abort.signal,
      });
      const body = keep({ reader: res.body?.getReader(), abort });
      return { status: res.status, statusText: res.statusText, url: res.url, headers: [...res.headers], rid: body };
    },
    async 'plugin:http|fetch_read_body'({ rid }) {
      const next = await pending.get(rid)?.reader?.read();
      if (!next || next.done) {
        pending.delete(rid);
        return Uint8Array.of(1);
      }
      const chunk = new Uint8Array(next.value.length + 1);
      chunk.set(next.value);
      return chunk;
    },
    'plugin:http|fetch_cancel': cancel,
    'plugin:http|fetch_cancel_body': cancel,
  };
  const bridge: HostBridge = {
    async invoke(command, args, options) {
      calls.push({ command, args, ...(options ? { options } : {}) });
      // A test may answer further commands itself (`window.__hostAnswers`).
      const own = (window as unknown as { __hostAnswers?: Record<string, (args: unknown) => unknown> }).__hostAnswers?.[command];
      const answer = own ?? (answers[command as HostCommand] as ((args: unknown) => unknown) | undefined);
      return answer ? answer(args) : null;
    },
    listen: () => () => {},
  };
  Object.assign(window, { __hostCalls: calls, __HOST_BRIDGE__: bridge });
}

export interface HostCall {
  command: string;
  args: unknown;
  options?: unknown;
}

export function hostCalls(page: Page): Promise<HostCall[]> {
  return page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls);
}
