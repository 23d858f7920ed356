import { afterAll, beforeAll } from 'vitest';
import { startHomeserver, type StartedHomeserver } from '../homeserver/index';
import type { Peer } from './peer';

// A test homeserver for the tests of one file, handed to `assign` once it
// listens; returns `track`, which keeps a started peer to stop it afterwards.
export function usePeers(assign: (hs: StartedHomeserver) => void): (peer: Promise<Peer>) => Promise<Peer> {
  let hs: StartedHomeserver | undefined;
  const peers: Peer[] = [];
  beforeAll(async () => {
    hs = await startHomeserver();
    assign(hs);
  });
  afterAll(async () => {
    for (const p of peers) await p.stop();
    await hs?.stop();
  });
  return async (p) => {
    const peer = await p;
    peers.push(peer);
    return peer;
  };
}
