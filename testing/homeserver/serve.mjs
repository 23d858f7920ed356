#!/usr/bin/env node
// Runs the test homeserver as a process of its own, for tests in other processes (browser
// tests, host tests). Prints one JSON line to stdout once listening:
//   {"url": ..., "controlToken": ..., "caCertPath": ..., "serverName": ..., "pid": ...}
// and stops on SIGTERM/SIGINT, when its standard input closes (the parent went away), or
// after --lifetime-ms. Run with Node 22 (e.g. `npx node testing/homeserver/serve.mjs --tls`).
//
// Options: --tls  --registration=open|token|disabled  --registration-token=TOKEN (repeatable)
//          --server-name=NAME  --port=N  --upload-size-limit=BYTES  --legacy-media=serve|frozen
//          --well-known=JSON  --max-sync-timeout-ms=N  --lifetime-ms=N  --control-token=TOKEN
//          --cross-signing-first-upload-auth=true|false  --strict-filters
import './node-ts-hooks.mjs';

const { startHomeserver } = await import('./index.ts');

function parseArgs(argv) {
  const opts = {};
  const tokens = {};
  for (const arg of argv) {
    const m = /^--([a-z-]+)(?:=(.*))?$/s.exec(arg);
    if (!m) throw new Error(`Unknown argument ${arg}`);
    const [, name, value] = m;
    const num = () => {
      const n = Number(value);
      if (!Number.isInteger(n) || n < 0) throw new Error(`--${name} needs a whole number`);
      return n;
    };
    switch (name) {
      case 'tls':
        opts.tls = true;
        break;
      case 'registration':
        opts.registration = value;
        break;
      case 'registration-token':
        tokens[value] = null;
        break;
      case 'server-name':
        opts.serverName = value;
        break;
      case 'port':
        opts.port = num();
        break;
      case 'upload-size-limit':
        opts.uploadSizeLimit = num();
        break;
      case 'legacy-media':
        opts.legacyMedia = value;
        break;
      case 'well-known':
        opts.wellKnown = JSON.parse(value);
        break;
      case 'max-sync-timeout-ms':
        opts.maxSyncTimeoutMs = num();
        break;
      case 'lifetime-ms':
        opts.lifetimeMs = num();
        break;
      case 'control-token':
        opts.controlToken = value;
        break;
      case 'cross-signing-first-upload-auth':
        opts.crossSigningFirstUploadAuth = value !== 'false';
        break;
      case 'strict-filters':
        opts.strictFilters = value !== 'false';
        break;
      default:
        throw new Error(`Unknown option --${name}`);
    }
  }
  if (Object.keys(tokens).length > 0) opts.registrationTokens = tokens;
  if (opts.registration && !['open', 'token', 'disabled'].includes(opts.registration)) {
    throw new Error('--registration must be open, token or disabled');
  }
  return opts;
}

let opts;
try {
  opts = parseArgs(process.argv.slice(2));
} catch (e) {
  process.stderr.write(`serve: ${e.message}\n`);
  process.exit(2);
}

const lifetimeMs = opts.lifetimeMs ?? 30 * 60_000;
const hs = await startHomeserver({ ...opts, lifetimeMs });
// The server itself does not keep the process alive; this timer does, until stop.
const keepAlive = setTimeout(() => void shutdown(), lifetimeMs);

let stopping = false;
async function shutdown() {
  if (stopping) return;
  stopping = true;
  clearTimeout(keepAlive);
  await hs.stop();
  process.exit(0);
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);
if (!process.stdin.isTTY) {
  process.stdin.on('end', shutdown);
  process.stdin.on('close', shutdown);
  process.stdin.resume();
}

process.stdout.write(
  `${JSON.stringify({ url: hs.url, controlToken: hs.controlToken, caCertPath: hs.ca?.caCertPath ?? null, serverName: hs.serverName, pid: process.pid })}\n`,
);
