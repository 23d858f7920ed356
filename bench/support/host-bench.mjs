// The set-up of the benchmarks that measure a page in the desktop host: an X
// display and the test homeserver over HTTPS, homes with a Secret Service of
// their own, the test host on the login page running a page script, the
// page's reports raced against its failure, and the page's longest task.
// Import it after testing/homeserver/node-ts-hooks.mjs.

import { startHomeserver } from '../../testing/homeserver/index.ts';
import { launchHost } from '../../testing/host/host.ts';
import { homeWithBus } from '../../testing/host/secret-service.ts';
import { startXvfb } from '../../testing/host/xvfb.ts';

/**
 * An X display and the test homeserver (HTTPS, 2 s long polls); `home()` makes
 * a home with an unlocked Secret Service of its own, `launch(own, script)`
 * starts the test host in it on /login running `script`, and `stop()` stops
 * the display and the homeserver.
 */
export async function startHostBench() {
  const [xvfb, hs] = await Promise.all([startXvfb(), startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 })]);
  return {
    xvfb,
    hs,
    home: () => homeWithBus(),
    launch(own, script) {
      return launchHost({
        binary: 'vexlorin-test-host',
        display: xvfb.display,
        home: own.home,
        page: '/login',
        // A front end packed apart (testing/host/packed-front-end.ts) is measured in place of the build's.
        env: { ...own.bus.env, SSL_CERT_FILE: hs.ca.caCertPath, VEXLORIN_TEST_ASSET_LIBRARY: process.env.VEXLORIN_TEST_ASSET_LIBRARY },
        script,
      });
    },
    async stop() {
      await xvfb.stop();
      await hs.stop();
    },
  };
}

/**
 * `step(tag, ms)`: the page's report `tag`; a 'failed' report from the page
 * within `deadlineMs` ends the wait at once, thrown.
 */
export function pageSteps(host, deadlineMs) {
  const failed = host.waitForReport('failed', deadlineMs).then((e) => {
    throw new Error(`the page failed: ${JSON.stringify(e)}`);
  });
  return (tag, ms) => Promise.race([host.waitForReport(tag, ms), failed]);
}

/**
 * For a page script: `longest`, the longest gap between timer ticks since the
 * meter started or `resetLongest()` last ran, which is the longest task on the
 * page's thread (WebKitGTK has no long-task entries).
 */
export function longestTaskMeter() {
  return `
    let longest = 0;
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      setTimeout(tick, 0);
    };
    tick();
    const resetLongest = () => { longest = 0; last = performance.now(); };
  `;
}
