// Runs in the fixture host's page and reports what the web view allows from
// the host's own origin. The test reads the line from standard output.
const results = { module: true, secure: window.isSecureContext };

async function check(name, fn) {
  try {
    results[name] = await fn();
  } catch (err) {
    results[name] = `error: ${err && err.message ? err.message : err}`;
  }
}

const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('');

function idbRequest(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

await check('dynamicImport', async () => (await import('/lazy.js')).value === 42);
await check('fetch', async () => (await (await fetch('/data.json')).json()).ok === true);
await check('wasm', async () => {
  const { instance } = await WebAssembly.instantiateStreaming(fetch('/add.wasm'));
  return instance.exports.add(2, 3) === 5;
});
await check(
  'subtle',
  async () =>
    hex(await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'))) ===
    'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
);
await check('localStorage', () => {
  const previous = localStorage.getItem('fixture-runs');
  localStorage.setItem('fixture-runs', String(Number(previous || 0) + 1));
  return previous;
});
await check('indexedDB', async () => {
  const open = indexedDB.open('fixture-db', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('kv');
  const db = await idbRequest(open);
  const previous = await idbRequest(db.transaction('kv').objectStore('kv').get('runs'));
  const tx = db.transaction('kv', 'readwrite');
  tx.objectStore('kv').put((previous || 0) + 1, 'runs');
  await new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  return previous === undefined ? null : previous;
});
await check('evalBlocked', () => {
  try {
    eval('1');
    return false;
  } catch {
    return true;
  }
});
await check('bridge', () => typeof window.__HOST_BRIDGE__ === 'object' && typeof window.__HOST_BRIDGE__.invoke === 'function');

console.log('VEXLORIN-TEST ' + JSON.stringify(results));
