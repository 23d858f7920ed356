// Bridge throughput: streams a 64 MB body from a loopback HTTPS server into the
// page through the host's HTTP client (the road the page's host fetch takes),
// and fetches the same file with the web view's own fetch, in the same run.
// Prints both rates and their ratio; the target is a ratio of at least 0.5.
//
//   npm run bench            (after scripts/build.sh)
//   BENCH_ROUNDS=5 npm run bench
import { createServer } from 'node:https';
import { createTestCa } from '../testing/tls/test-ca.ts';
import { launchHost, makeHome } from '../testing/host/host.ts';
import { hostModulesScript } from '../testing/host/page-modules.ts';
import { startXvfb } from '../testing/host/xvfb.ts';

const SIZE = 64 * 1024 * 1024;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const TARGET = 0.5;

const body = Buffer.alloc(SIZE);
for (let i = 0; i < SIZE; i += 4) body.writeUInt32LE((i * 2654435761) >>> 0, i);

const home = makeHome();
const certs = await createTestCa();
const server = createServer({ key: certs.key, cert: certs.cert }, (req, res) => {
  res.writeHead(200, {
    'content-type': 'application/octet-stream',
    'content-length': String(SIZE),
    'access-control-allow-origin': '*',
    'cache-control': 'no-store',
  });
  res.end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `https://127.0.0.1:${server.address().port}/blob`;

const script = `${hostModulesScript()}
(async () => {
  const hostFetch = window.__hostModules.fetch.getHostFetch();
  const drain = async (fetchFn, n) => {
    const started = performance.now();
    const res = await fetchFn(${JSON.stringify(url)} + '?' + n, { cache: 'no-store' });
    const reader = res.body.getReader();
    let bytes = 0;
    let last = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes += value.length;
      last = value[value.length - 1];
    }
    return { ms: performance.now() - started, bytes, last };
  };
  const out = { bridge: [], webview: [] };
  try {
    for (let i = 0; i < ${ROUNDS}; i++) {
      out.bridge.push(await drain(hostFetch, 'b' + i));
      out.webview.push(await drain(fetch, 'w' + i));
    }
  } catch (err) {
    out.error = String(err && err.message || err);
  }
  console.log('VEXLORIN-TEST bench ' + JSON.stringify(out));
})();`;

const xvfb = await startXvfb();
const host = launchHost({
  binary: 'vexlorin-fixture-host',
  display: xvfb.display,
  home,
  page: 'bridge.html',
  env: {
    SSL_CERT_FILE: certs.caCertPath,
    SSL_CERT_DIR: undefined,
    VEXLORIN_TEST_TRUST_CERT: certs.certPath,
    // The product's policy admits https on the default port only.
    VEXLORIN_TEST_CSP: `default-src 'self'; connect-src 'self' ${new URL(url).origin}; script-src 'self'`,
  },
  script,
});

let status = 1;
try {
  const report = await host.waitForReport('bench', 30_000 + ROUNDS * 60_000);
  if (report.error) throw new Error(`the page failed: ${report.error}`);
  const lastByte = body[SIZE - 1];
  for (const run of [...report.bridge, ...report.webview]) {
    if (run.bytes !== SIZE || run.last !== lastByte) throw new Error(`incomplete body: ${JSON.stringify(run)}`);
  }
  const rate = (runs) => Math.max(...runs.map((r) => SIZE / 1e6 / (r.ms / 1000)));
  const bridge = rate(report.bridge);
  const webview = rate(report.webview);
  const ratio = bridge / webview;
  console.log(`64 MB body, best of ${ROUNDS}`);
  console.log(`  bridge (host HTTP client → page): ${bridge.toFixed(1)} MB/s`);
  console.log(`  web view's own fetch:            ${webview.toFixed(1)} MB/s`);
  console.log(`  ratio: ${ratio.toFixed(2)} (target ≥ ${TARGET}) ${ratio >= TARGET ? 'met' : 'NOT met'}`);
  status = ratio >= TARGET ? 0 : 1;
} catch (err) {
  console.error(String((err && err.message) || err));
  console.error(host.output().slice(-3000));
} finally {
  await host.kill();
  await xvfb.stop();
  server.close();
  home.remove();
  await certs.cleanup();
}
process.exit(status);
