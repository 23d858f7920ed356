// One-line use from a host test file: an X display, a test homeserver over
// https, a home directory and a private Secret Service for the file's tests,
// stopped and removed after them.
//
//   const session = useHostSession();
//   test('...', async () => {
//     session.hs.seed.user({ username: 'alice', password: 'Alice-pass-1!' });
//     const host = session.launch({ script: `...` });
//   });

import { afterAll, beforeAll } from 'vitest';
import { launchHost, makeHome, type HostHome, type LaunchOptions, type RunningHost } from './host';
import { startSessionBus, type SessionBus } from './secret-service';
import { startXvfb, type Xvfb } from './xvfb';
import { startHomeserver, type HomeserverOptions, type StartedHomeserver } from '../homeserver/index';

export interface HostSessionOptions {
  /** The homeserver's options; https with 2 s long polls unless given. */
  homeserver?: HomeserverOptions;
  /** Whether the Secret Service holds an unlocked collection (default true). */
  keyring?: boolean;
}

export interface HostSession {
  readonly xvfb: Xvfb;
  readonly hs: StartedHomeserver;
  readonly home: HostHome;
  readonly bus: SessionBus;
  /**
   * The test host in the file's home on its display, with the session bus and
   * the homeserver's authority; `env` adds to or overrides that environment.
   */
  launch(options: Partial<LaunchOptions>): RunningHost;
  /** Stops the Secret Service and starts a new one on the same home. */
  restartBus(options: { keyring: boolean }): Promise<void>;
}

export function useHostSession({ homeserver = { tls: true, maxSyncTimeoutMs: 2_000 }, keyring = true }: HostSessionOptions = {}): HostSession {
  let running: { xvfb: Xvfb; hs: StartedHomeserver; home: HostHome; bus: SessionBus } | undefined;
  let stop: (() => Promise<void>)[] = [];

  beforeAll(async () => {
    const [xvfb, hs] = await Promise.all([startXvfb(), startHomeserver(homeserver)]);
    const home = makeHome();
    stop = [() => xvfb.stop(), () => hs.stop(), async () => home.remove()];
    const bus = await startSessionBus(home, { keyring });
    running = { xvfb, hs, home, bus };
    stop.unshift(() => running?.bus.stop() ?? bus.stop());
  });
  afterAll(async () => {
    for (const step of stop.splice(0)) await step();
    running = undefined;
  });

  const get = () => {
    if (!running) throw new Error('The host session runs only while the tests of this file run');
    return running;
  };
  return {
    get xvfb() {
      return get().xvfb;
    },
    get hs() {
      return get().hs;
    },
    get home() {
      return get().home;
    },
    get bus() {
      return get().bus;
    },
    launch({ env, ...options }) {
      const { xvfb, hs, home, bus } = get();
      return launchHost({
        binary: 'vexlorin-test-host',
        display: xvfb.display,
        home,
        ...options,
        env: { ...bus.env, SSL_CERT_FILE: hs.ca!.caCertPath, ...env },
      });
    },
    async restartBus({ keyring }) {
      const now = get();
      await now.bus.stop();
      now.bus = await startSessionBus(now.home, { keyring });
    },
  };
}
