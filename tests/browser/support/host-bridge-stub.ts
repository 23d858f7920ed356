import type { Page } from 'playwright-core';

// A stand-in for the desktop host's bridge on Linux, put into the page before
// any script runs. It records every invoke call in `window.__hostCalls`,
// answers the platform query, and carries the HTTP plugin's requests out
// through the browser's own fetch (so the session can sign in against the
// test homeserver). Everything else answers null: no vault (the secrets stay
// in memory), no data directory, no window.
export const LINUX_HOST_BRIDGE = `
  window.__hostCalls = [];
  const pending = new Map();
  let nextId = 1;
  const keep = (entry) => { const id = nextId++; pending.set(id, entry); return id; };
  const cancel = ({ rid }) => { pending.get(rid)?.abort.abort(); pending.delete(rid); return null; };
  const http = {
    fetch: ({ clientConfig }) => keep({ request: clientConfig, abort: new AbortController() }),
    async fetch_send({ rid }) {
      const { request, abort } = pending.get(rid);
      pending.delete(rid);
      const res = await fetch(request.url, {
        method: request.method, headers: request.headers, body: request.data, signal: abort.signal,
      });
      const body = keep({ reader: res.body?.getReader(), abort });
      return { status: res.status, statusText: res.statusText, url: res.url, headers: [...res.headers], rid: body };
    },
    async fetch_read_body({ rid }) {
      const next = await pending.get(rid)?.reader?.read();
      if (!next || next.done) { pending.delete(rid); return Uint8Array.of(1); }
      const chunk = new Uint8Array(next.value.length + 1);
      chunk.set(next.value);
      return chunk;
    },
    fetch_cancel: cancel,
    fetch_cancel_body: cancel,
  };
  window.__HOST_BRIDGE__ = {
    async invoke(command, args) {
      window.__hostCalls.push({ command, args });
      if (command === 'plugin:os|platform') return 'linux';
      const op = command.startsWith('plugin:http|') && http[command.slice('plugin:http|'.length)];
      return op ? op(args) : null;
    },
    listen() { return () => {}; },
  };
`;

export interface HostCall {
  command: string;
  args: unknown;
}

export function hostCalls(page: Page): Promise<HostCall[]> {
  return page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls);
}
