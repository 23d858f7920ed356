// A loopback stand-in for a LiveKit server that records each WebSocket
// upgrade (path and query) and refuses it, so the production conferencing
// client can be driven up to its first network step.

import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface Upgrade {
  path: string;
  query: Record<string, string>;
}

export async function startRefusingConference(): Promise<{ url: string; upgrades: Upgrade[]; requests: string[]; stop(): Promise<void> }> {
  const upgrades: Upgrade[] = [];
  const requests: string[] = [];
  const server = createServer((req, res) => {
    requests.push(req.url ?? '');
    res.writeHead(503, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
    res.end('refused');
  });
  server.on('upgrade', (req, socket) => {
    const u = new URL(req.url ?? '/', 'http://x');
    upgrades.push({ path: u.pathname, query: Object.fromEntries(u.searchParams) });
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address() as AddressInfo;
  return {
    url: `ws://127.0.0.1:${port}`,
    upgrades,
    requests,
    async stop() {
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
    },
  };
}
