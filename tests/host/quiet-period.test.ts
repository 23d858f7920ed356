// Quiet periods: a host whose page stops talking to it must stay up and
// answer when the page speaks again. Three hosts are watched over the same
// quiet periods: one whose page makes a bridge call every couple of seconds
// and then none at all; one whose page long-polls a loopback HTTPS server
// through the host's HTTP client, as the sync does (30-second polls answered
// empty while nothing happens); and the product page signed in to the test
// homeserver with 100 rooms, whose sync does the same while nobody writes.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { createTestCa, type TestCa } from '../../testing/tls/test-ca';
import { startHomeserver, type StartedHomeserver } from '../../testing/homeserver/index';
import { launchHost, makeHome, waitFor, type HostHome, type RunningHost } from '../../testing/host/host';
import { hostModulesScript } from '../../testing/host/page-modules';
import { startSessionBus, type SessionBus } from '../../testing/host/secret-service';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';

const ROUNDS = 2;
const QUIET_MS = 180_000;
const POLL_MS = 30_000;
const BUSY_CALLS = 5;
const BUSY_INTERVAL_MS = 2_000;
const ROOMS = 100;
const USER = { username: 'quiet', password: 'Quiet-pass-1!' };
const SYNC_PATH = '/_matrix/client/v3/sync';

// A sync-like long-poll endpoint: while busy, every poll is answered at once
// with an event; while quiet, a poll is held for POLL_MS and answered empty.
// Going busy answers a held poll at once, as an arriving message would.
class PollServer {
  busy = true;
  polls = 0;
  batch = 1; // the number in the next answer's next_batch
  private held = new Set<() => void>();
    private server?: Server;

  async start(certs: TestCa): Promise<string> {
    this.server = createServer({ key: certs.key, cert: certs.cert }, (req, res) => this.answer(req, res));
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', () => resolve()));
    return `https://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  setBusy(busy: boolean): void {
    this.busy = busy;
    if (busy) for (const release of [...this.held]) release();
  }

  close(): void {
    for (const release of [...this.held]) release();
    this.server?.close();
  }

  private answer(req: IncomingMessage, res: ServerResponse): void {
    if (!req.url?.startsWith('/sync')) {
      res.writeHead(404);
      res.end();
      return;
    }
    this.polls += 1;
    const reply = (events: string[]) => {
      this.held.delete(release);
      clearTimeout(timer);
      if (res.writableEnded) return;
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ next_batch: `s${this.batch++}`, events }));
    };
    const release = () => reply(this.busy ? ['m.room.message'] : []);
    let timer: NodeJS.Timeout | undefined;
    if (this.busy) {
      timer = setTimeout(release, 200);
    } else {
      timer = setTimeout(release, POLL_MS);
      this.held.add(release);
    }
    res.once('close', () => {
      this.held.delete(release);
      clearTimeout(timer);
    });
  }
}

const report = `const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));`;

// Calls every BUSY_INTERVAL_MS, then none for QUIET_MS, then one more call.
const callerScript = `(async () => {
  ${report}
  const B = window.__HOST_BRIDGE__;
  for (let round = 0; round < ${ROUNDS}; round++) {
    for (let i = 0; i < ${BUSY_CALLS}; i++) {
      await B.invoke('plugin:app|version');
      await sleep(${BUSY_INTERVAL_MS});
    }
    report('quiet', round);
    await sleep(${QUIET_MS});
    try {
      report('after', { round, value: await B.invoke('plugin:app|version') });
    } catch (err) {
      report('after', { round, error: String(err) });
    }
  }
})();`;

function pollerScript(base: string): string {
  return `${hostModulesScript()}
(async () => {
  ${report}
  const hostFetch = window.__hostModules.fetch.getHostFetch();
  let since = '';
  for (;;) {
    try {
      const res = await hostFetch(${JSON.stringify(base)} + '/sync?timeout=${POLL_MS}&since=' + since);
      const body = await res.json();
      since = body.next_batch;
      report('poll', { status: res.status, events: body.events.length, since });
    } catch (err) {
      report('poll', { error: String(err) });
      await sleep(1000);
    }
  }
})();`;
}

// The product page as a new user finds it: a login through the form; reports
// once the main layout shows with the session stored.
function signInScript(hsUrl: string): string {
  return `(async () => {
  ${report}
  const until = (test) => new Promise((resolve) => { const tick = () => { const v = test(); v ? resolve(v) : setTimeout(tick, 50); }; tick(); });
  const set = (name, value) => {
    const el = document.querySelector('input[name="' + name + '"]');
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  await until(() => document.querySelector('input[name="homeserver"]'));
  set('homeserver', ${JSON.stringify(hsUrl)});
  set('username', ${JSON.stringify(USER.username)});
  set('password', ${JSON.stringify(USER.password)});
  document.querySelector('button[type="submit"]').click();
  await until(() => document.querySelector('[data-layout]') && (localStorage.getItem('vexlorin-auth') || '').includes('"isLoggedIn":true'));
  report('signed-in', location.pathname);
})();`;
}

// Rejects as soon as the host ends, whatever the reason.
function watch(name: string, host: RunningHost): Promise<never> {
  return new Promise<never>((_, reject) => {
    host.proc.once('exit', (code, signal) =>
      reject(new Error(`the ${name} host ended (code ${code}, signal ${signal}); output:\n${host.output().slice(-3000)}`)),
    );
  });
}

describe('quiet periods', () => {
  let xvfb: Xvfb;
  let homes: HostHome[] = [];
  let certs: TestCa;
  let hs: StartedHomeserver;
  let bus: SessionBus;
  const server = new PollServer();
  let base: string;

  beforeAll(async () => {
    [xvfb, certs, hs] = await Promise.all([
      startXvfb(),
      createTestCa(),
      startHomeserver({ tls: true, lifetimeMs: 30 * 60_000 }),
    ]);
    homes = [makeHome(), makeHome(), makeHome()];
    base = await server.start(certs);
    bus = await startSessionBus(homes[2], { keyring: true });
  });
  afterAll(async () => {
    server.close();
    await bus?.stop();
    await xvfb?.stop();
    await hs?.stop();
    for (const h of homes) h.remove();
    await certs?.cleanup();
  });

  test(
    'the host outlives quiet periods of plain calls, of 30-second long polls and of an idle signed-in session, and answers afterwards',
    async () => {
      const user = hs.seed.user(USER);
      const peer = hs.seed.user({ username: 'quietpeer', password: 'Quiet-peer-1!' });
      let shared = '';
      for (let i = 0; i < ROOMS; i++) {
        const room = hs.seed.room({ creator: user.userId, name: `Room ${i + 1}`, members: i === 0 ? [peer.userId] : [] });
        shared ||= room;
      }

      const session = launchHost({
        binary: 'vexlorin-test-host',
        display: xvfb.display,
        home: homes[2],
        page: '/login',
        env: { ...bus.env, SSL_CERT_FILE: hs.ca!.caCertPath, SSL_CERT_DIR: undefined },
        script: signInScript(hs.url),
      });
      // The session signs in alone, then the quiet periods of all three begin
      // together.
      try {
        expect(await session.waitForReport('signed-in', 120_000)).toBe('/app');
      } catch (err) {
        await session.kill();
        throw err;
      }
      const caller = launchHost({
        binary: 'vexlorin-fixture-host',
        display: xvfb.display,
        home: homes[0],
        page: 'bridge.html',
        script: callerScript,
      });
      const poller = launchHost({
        binary: 'vexlorin-fixture-host',
        display: xvfb.display,
        home: homes[1],
        page: 'bridge.html',
        env: { SSL_CERT_FILE: certs.caCertPath, SSL_CERT_DIR: undefined },
        script: pollerScript(base),
      });
      const died = Promise.race([watch('caller', caller), watch('poller', poller), watch('session', session)]);
      died.catch(() => undefined);

      type Poll = { status?: number; events?: number; since?: string; error?: string };
      // The next poll answered from batch `from` on that carries an event or failed.
      const nextEventPoll = async (from: number, timeoutMs: number): Promise<Poll> => {
        const end = Date.now() + timeoutMs;
        for (;;) {
          const poll = await poller.waitForReport<Poll>('poll', Math.max(1, end - Date.now()));
          if (poll.error) return poll;
          if (Number(poll.since!.slice(1)) >= from && poll.events! > 0) return poll;
        }
      };

      const roundOfCaller = async (round: number) => {
        expect(await caller.waitForReport('quiet', 60_000)).toBe(round);
        return caller.waitForReport('after', QUIET_MS + 30_000);
      };
      const roundOfPoller = async () => {
        server.setBusy(true);
        const from = server.batch;
        for (let i = 0; i < 5; i++) expect(await nextEventPoll(from, 30_000)).toMatchObject({ status: 200, events: 1 });
        server.setBusy(false);
        const pollsBefore = server.polls;
        await new Promise((resolve) => setTimeout(resolve, QUIET_MS));
        // Long polls went on through the quiet period; a message ends the one held now.
        const quietPolls = server.polls - pollsBefore;
        const next = server.batch;
        server.setBusy(true);
        return { quietPolls, next: await nextEventPoll(next, 30_000) };
      };

      // The session's sync requests after log entry `seq`.
      const syncsAfter = (seq: number) => hs.requestsTo('GET', SYNC_PATH).filter((q) => q.seq > seq && q.userId === user.userId);
      const lastSeq = () => hs.requests.at(-1)?.seq ?? 0;
      // A message from the peer ends the poll held now; the client's next poll shows it got the answer.
      const messageReachesSession = async (body: string) => {
        const mark = lastSeq();
        hs.seed.message(shared, peer.userId, body);
        await waitFor(() => syncsAfter(mark).length > 0, 15_000);
      };
      // The first quiet period starts right after the sign-in, as when a new
      // user leaves the program alone; later ones after a few messages.
      const roundOfSession = async (round: number) => {
        if (round > 0) for (let i = 0; i < 3; i++) await messageReachesSession(`busy ${round}.${i}`);
        const mark = lastSeq();
        await new Promise((resolve) => setTimeout(resolve, QUIET_MS));
        const quietPolls = syncsAfter(mark).length;
        await messageReachesSession(`after ${round}`);
        return quietPolls;
      };

      try {
        for (let round = 0; round < ROUNDS; round++) {
          const [after, polled, sessionPolls] = await Promise.race([
            Promise.all([roundOfCaller(round), roundOfPoller(), roundOfSession(round)]),
            died,
          ]);
          expect(after).toEqual({ round, value: '0.6.0' });
          expect(polled.quietPolls).toBeGreaterThanOrEqual(QUIET_MS / POLL_MS - 1);
          expect(polled.next).toMatchObject({ status: 200, events: 1 });
          expect(sessionPolls).toBeGreaterThanOrEqual(QUIET_MS / POLL_MS - 1);
        }
        for (const host of [caller, poller, session]) expect(host.proc.exitCode).toBeNull();
      } finally {
        await Promise.all([caller.kill(), poller.kill(), session.kill()]);
      }
    },
    ROUNDS * (QUIET_MS + 90_000) + 180_000,
  );
});
