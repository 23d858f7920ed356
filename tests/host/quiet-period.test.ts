// Quiet periods: a host whose page stops talking to it must stay up and
// answer when the page speaks again. Two hosts are watched over the same
// quiet periods: one whose page makes a bridge call every couple of seconds
// and then none at all, and one whose page long-polls a loopback HTTPS server
// through the host's HTTP client, as the sync does (30-second polls answered
// empty while nothing happens).
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { createTestCa, type TestCa } from '../../testing/tls/test-ca';
import { launchHost, makeHome, type HostHome, type RunningHost } from './support/host';
import { hostModulesScript } from './support/page-modules';
import { startXvfb, type Xvfb } from './support/xvfb';

const ROUNDS = 2;
const QUIET_MS = 180_000;
const POLL_MS = 30_000;
const BUSY_CALLS = 5;
const BUSY_INTERVAL_MS = 2_000;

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
    req.socket.once('close', () => {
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
  const server = new PollServer();
  let base: string;

  beforeAll(async () => {
    [xvfb, certs] = await Promise.all([startXvfb(), createTestCa()]);
    homes = [makeHome(), makeHome()];
    base = await server.start(certs);
  });
  afterAll(async () => {
    server.close();
    await xvfb?.stop();
    for (const h of homes) h.remove();
    await certs?.cleanup();
  });

  test(
    'the host outlives quiet periods of plain calls and of 30-second long polls, and answers afterwards',
    async () => {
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
      const died = Promise.race([watch('caller', caller), watch('poller', poller)]);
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

      try {
        for (let round = 0; round < ROUNDS; round++) {
          const [after, polled] = await Promise.race([
            Promise.all([roundOfCaller(round), roundOfPoller()]),
            died,
          ]);
          expect(after).toEqual({ round, value: '0.6.0' });
          expect(polled.quietPolls).toBeGreaterThanOrEqual(QUIET_MS / POLL_MS - 1);
          expect(polled.next).toMatchObject({ status: 200, events: 1 });
        }
        expect(caller.proc.exitCode).toBeNull();
        expect(poller.proc.exitCode).toBeNull();
      } finally {
        await Promise.all([caller.kill(), poller.kill()]);
      }
    },
    ROUNDS * (QUIET_MS + 90_000) + 60_000,
  );
});
