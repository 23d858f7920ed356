// One-line use from a Vitest file: starts a homeserver before the file's tests and stops it
// after them.
//
//   const hs = useHomeserver({ tls: true });
//   test('...', async () => { const alice = hs().seed.user({ username: 'alice' }); ... });

import { afterAll, beforeAll } from 'vitest';
import { startHomeserver, type HomeserverOptions, type StartedHomeserver } from './index';

export function useHomeserver(opts: HomeserverOptions = {}): () => StartedHomeserver {
  let hs: StartedHomeserver | undefined;
  beforeAll(async () => {
    hs = await startHomeserver(opts);
  });
  afterAll(async () => {
    await hs?.stop();
    hs = undefined;
  });
  return () => {
    if (!hs) throw new Error('The homeserver runs only while the tests of this file run');
    return hs;
  };
}
