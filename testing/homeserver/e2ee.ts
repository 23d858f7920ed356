// End-to-end encryption relay: device and one-time keys, cross-signing keys and signatures,
// key queries and claims, device-list changes and to-device messages.

import { badJson, MatrixError } from './errors';
import type { Homeserver } from './homeserver';
import { parseToken } from './room-history';
import { canonicalJson, crossSigningPublicKey, verifySignature } from './signing';
import { deviceTarget, keyTarget, type CrossSigningKey, type Device, type Json, type User } from './store';

const C = '/_matrix/client';
const V = ['r0', 'v3'];
const MAX_TO_DEVICE_BYTES = 65_536;

export function registerE2eeRoutes(hs: Homeserver): void {
  const r = hs.router;
  const store = hs.store;

  r.addVersions('POST', V, `${C}/{version}/keys/upload`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    const device = s.device;
    if (body.device_keys !== undefined) {
      const dk = body.device_keys;
      if (!dk || typeof dk !== 'object') throw badJson('device_keys must be an object');
      if (dk.user_id !== s.user.userId || dk.device_id !== device.deviceId) {
        throw new MatrixError(400, 'M_INVALID_PARAM', 'Provided device keys do not match the device of this access token');
      }
      if (!Array.isArray(dk.algorithms) || typeof dk.keys !== 'object' || typeof dk.signatures !== 'object') {
        throw badJson('device_keys needs algorithms, keys and signatures');
      }
      const ed = dk.keys[`ed25519:${device.deviceId}`];
      if (typeof ed !== 'string' || !verifySignature(dk, s.user.userId, `ed25519:${device.deviceId}`, ed)) {
        throw new MatrixError(400, 'M_INVALID_SIGNATURE', 'Device keys are not self-signed');
      }
      const { unsigned: _u, ...stored } = dk;
      if (device.keys === undefined || canonicalJson(stored) !== canonicalJson(device.keys)) {
        device.keys = stored;
        store.markDeviceListChanged(s.user.userId);
      }
    }
    if (body.one_time_keys !== undefined) {
      if (typeof body.one_time_keys !== 'object' || body.one_time_keys === null) throw badJson('one_time_keys must be an object');
      for (const [id, key] of Object.entries(body.one_time_keys as Json)) {
        const [algorithm, keyName] = id.split(':');
        if (!algorithm || !keyName) throw badJson(`Invalid one-time key id ${id}`);
        const existing = device.oneTimeKeys.find((k) => k.keyId === id);
        if (existing) {
          if (JSON.stringify(existing.key) !== JSON.stringify(key)) {
            throw new MatrixError(
              400,
              'M_UNKNOWN',
              `One time key ${id} already exists. Old key: ${JSON.stringify(existing.key)}; new key: ${JSON.stringify(key)}`,
            );
          }
          continue;
        }
        device.oneTimeKeys.push({ keyId: id, algorithm, key });
      }
    }
    const fallback = body.fallback_keys ?? body['org.matrix.msc2732.fallback_keys'];
    if (fallback !== undefined) {
      if (typeof fallback !== 'object' || fallback === null) throw badJson('fallback_keys must be an object');
      for (const [id, key] of Object.entries(fallback as Json)) {
        const [algorithm] = id.split(':');
        const prev = device.fallbackKeys.get(algorithm);
        if (prev && prev.keyId === id) continue;
        device.fallbackKeys.set(algorithm, { keyId: id, key, used: false });
      }
    }
    const counts: Record<string, number> = { signed_curve25519: 0 };
    for (const k of device.oneTimeKeys) counts[k.algorithm] = (counts[k.algorithm] ?? 0) + 1;
    return { one_time_key_counts: counts };
  });

  r.addVersions('POST', V, `${C}/{version}/keys/query`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    const wanted = body.device_keys;
    if (!wanted || typeof wanted !== 'object') throw badJson('Missing device_keys');
    const out: Json = { device_keys: {}, master_keys: {}, self_signing_keys: {}, user_signing_keys: {}, failures: {} };
    for (const [userId, devices] of Object.entries(wanted as Json)) {
      if (!Array.isArray(devices)) throw badJson('device_keys values must be lists');
      const user = store.users.get(userId);
      if (!user) {
        // Unknown local users have no devices; other servers cannot be reached from here.
        if (userId.endsWith(`:${store.serverName}`)) out.device_keys[userId] = {};
        else out.failures[userId.split(':').slice(1).join(':')] = { status: 503, message: 'Not ready for retry' };
        continue;
      }
      const byDevice: Json = {};
      for (const d of user.devices.values()) {
        if (devices.length > 0 && !devices.includes(d.deviceId)) continue;
        if (!d.keys) continue;
        byDevice[d.deviceId] = deviceKeysFor(hs, user, d, s.user.userId);
      }
      out.device_keys[userId] = byDevice;
      const cs = user.crossSigning;
      if (cs.master) out.master_keys[userId] = withSignatures(hs, cs.master, s.user.userId);
      if (cs.self_signing) out.self_signing_keys[userId] = withSignatures(hs, cs.self_signing, s.user.userId);
      if (cs.user_signing && userId === s.user.userId) out.user_signing_keys[userId] = withSignatures(hs, cs.user_signing, s.user.userId);
    }
    return out;
  });

  r.addVersions('POST', V, `${C}/{version}/keys/claim`, (ctx) => {
    ctx.session();
    const body = ctx.json();
    const wanted = body.one_time_keys;
    if (!wanted || typeof wanted !== 'object') throw badJson('Missing one_time_keys');
    const out: Json = { one_time_keys: {}, failures: {} };
    for (const [userId, devices] of Object.entries(wanted as Json)) {
      const user = store.users.get(userId);
      if (!user || typeof devices !== 'object' || devices === null) continue;
      for (const [deviceId, algorithm] of Object.entries(devices as Json)) {
        const device = user.devices.get(deviceId);
        if (!device || typeof algorithm !== 'string') continue;
        let claimed: Json | undefined;
        const i = device.oneTimeKeys.findIndex((k) => k.algorithm === algorithm);
        if (i >= 0) {
          const [k] = device.oneTimeKeys.splice(i, 1);
          claimed = { [k.keyId]: k.key };
        } else {
          const fb = device.fallbackKeys.get(algorithm);
          if (fb) {
            fb.used = true;
            claimed = { [fb.keyId]: fb.key };
          }
        }
        if (!claimed) continue;
        (out.one_time_keys[userId] ??= {})[deviceId] = claimed;
      }
    }
    return out;
  });

  r.addVersions('GET', V, `${C}/{version}/keys/changes`, (ctx) => {
    const s = ctx.session();
    const fromRaw = ctx.query.get('from');
    const toRaw = ctx.query.get('to');
    if (fromRaw === null || toRaw === null) throw new MatrixError(400, 'M_MISSING_PARAM', 'from and to are required');
    const from = parseToken(fromRaw);
    const to = parseToken(toRaw, 'to');
    const sharing = store.usersSharingRooms(s.user.userId);
    const changed = new Set<string>();
    for (const c of store.deviceListChanges) if (c.pos > from && c.pos <= to && sharing.has(c.userId)) changed.add(c.userId);
    return { changed: [...changed].sort(), left: [] };
  });

  r.addVersions('POST', ['unstable', 'v3'], `${C}/{version}/keys/device_signing/upload`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    const cs = s.user.crossSigning;
    const master = body.master_key;
    // Auth is needed unless this sets up the first keys or brings no new key at all.
    const provided = (['master', 'self_signing', 'user_signing'] as const)
      .map((k) => [cs[k], body[`${k}_key`]] as const)
      .filter(([, given]) => given !== undefined);
    const nothingNew = provided.every(
      ([stored, given]) =>
        stored !== undefined &&
        typeof given === 'object' &&
        given !== null &&
        canonicalJson(stripSigs(given)) === canonicalJson(stripSigs(stored as Json)),
    );
    const sameMaster =
      master !== undefined && cs.master !== undefined && canonicalJson(stripSigs(master)) === canonicalJson(stripSigs(cs.master as Json));
    // Older real servers ask for the password on every upload; newer ones let only an account's
    // very first keys through. `crossSigningFirstUploadAuth` chooses the stricter behaviour.
    if ((cs.master !== undefined || hs.config.crossSigningFirstUploadAuth) && !nothingNew) {
      ctx.uiaBody('device_signing_upload', [['m.login.password']], s.user);
    }
    const check = (key: unknown, usage: string): CrossSigningKey | undefined => {
      if (key === undefined) return undefined;
      if (!key || typeof key !== 'object') throw badJson(`${usage} key must be an object`);
      const k = key as Json;
      if (k.user_id !== s.user.userId) throw new MatrixError(400, 'M_INVALID_PARAM', 'Key is for another user');
      if (!Array.isArray(k.usage) || !k.usage.includes(usage)) throw new MatrixError(400, 'M_INVALID_PARAM', `Invalid usage for ${usage} key`);
      if (!crossSigningPublicKey(k)) throw new MatrixError(400, 'M_INVALID_PARAM', 'A cross-signing key has exactly one public key');
      return k as CrossSigningKey;
    };
    const newMaster = check(master, 'master') ?? cs.master;
    const ssk = check(body.self_signing_key, 'self_signing');
    const usk = check(body.user_signing_key, 'user_signing');
    for (const [k, name] of [
      [ssk, 'self_signing'],
      [usk, 'user_signing'],
    ] as const) {
      if (!k) continue;
      const mk = newMaster ? crossSigningPublicKey(newMaster) : undefined;
      if (!mk || !verifySignature(k as Json, s.user.userId, mk.keyId, mk.publicKey)) {
        throw new MatrixError(400, 'M_INVALID_SIGNATURE', `Invalid signature on ${name} key`);
      }
    }
    if (newMaster && newMaster !== cs.master && !sameMaster) {
      cs.master = newMaster;
      // A new identity drops signatures made for the old one.
      for (const key of [...store.signatures.keys()]) if (key.startsWith(`key\u0000${s.user.userId}\u0000`)) store.signatures.delete(key);
    }
    if (ssk) cs.self_signing = ssk;
    if (usk) cs.user_signing = usk;
    store.markDeviceListChanged(s.user.userId);
    return {};
  });

  r.addVersions('POST', ['unstable', 'v3'], `${C}/{version}/keys/signatures/upload`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    const failures: Json = {};
    const fail = (userId: string, keyId: string, errcode: string, error: string) => {
      (failures[userId] ??= {})[keyId] = { errcode, error };
    };
    for (const [userId, objects] of Object.entries(body)) {
      const target = store.users.get(userId);
      if (!target || typeof objects !== 'object' || objects === null) {
        fail(userId, '*', 'M_NOT_FOUND', 'Unknown user');
        continue;
      }
      for (const [keyId, signed] of Object.entries(objects as Json)) {
        const result = applySignature(hs, s.user, target, keyId, signed);
        if (result) fail(userId, keyId, result.errcode, result.error);
      }
    }
    store.markDeviceListChanged(s.user.userId);
    return { failures };
  });

  r.addVersions('PUT', V, `${C}/{version}/sendToDevice/{type}/{txnId}`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    const txnKey = `${ctx.params.type}\u0000${ctx.params.txnId}`;
    if (s.device.toDeviceTxns.has(txnKey)) return {};
    if (!body.messages || typeof body.messages !== 'object') throw badJson('Missing messages');
    if (ctx.rawBody.length > MAX_TO_DEVICE_BYTES) throw new MatrixError(413, 'M_TOO_LARGE', 'To-device message too large');
    for (const [userId, byDevice] of Object.entries(body.messages as Json)) {
      const user = store.users.get(userId);
      if (!user || typeof byDevice !== 'object' || byDevice === null) continue;
      for (const [deviceId, content] of Object.entries(byDevice as Json)) {
        if (typeof content !== 'object' || content === null) throw badJson('To-device content must be an object');
        const targets: Device[] = deviceId === '*' ? [...user.devices.values()] : user.devices.has(deviceId) ? [user.devices.get(deviceId)!] : [];
        for (const d of targets) {
          d.inbox.push({ pos: store.nextPos(), event: { type: ctx.params.type, sender: s.user.userId, content } });
        }
      }
    }
    s.device.toDeviceTxns.add(txnKey);
    return {};
  });
}

function stripSigs(k: Json): Json {
  const { signatures: _s, ...rest } = k;
  return rest;
}

/** Merges signatures that others uploaded, as the viewer may see them. */
function mergeSignatures(hs: Homeserver, base: Json, target: string, owner: string, viewer: string): Json {
  const extra = hs.store.signatures.get(target);
  if (!extra) return base;
  const signatures: Json = JSON.parse(JSON.stringify(base.signatures ?? {}));
  for (const [signer, sigs] of extra) {
    // Signatures by other users' keys are shown only to the user who made them.
    if (signer !== owner && signer !== viewer) continue;
    signatures[signer] = { ...(signatures[signer] ?? {}), ...sigs };
  }
  return { ...base, signatures };
}

function deviceKeysFor(hs: Homeserver, user: User, d: Device, viewer: string): Json {
  const merged = mergeSignatures(hs, d.keys!, deviceTarget(user.userId, d.deviceId), user.userId, viewer);
  const unsigned: Json = {};
  if (d.displayName !== undefined) unsigned.device_display_name = d.displayName;
  return { ...merged, unsigned };
}

function withSignatures(hs: Homeserver, key: CrossSigningKey, viewer: string): Json {
  const pk = crossSigningPublicKey(key as Json)!;
  return mergeSignatures(hs, key as Json, keyTarget(key.user_id, pk.publicKey), key.user_id, viewer);
}

/** Checks and stores one uploaded signature; returns the failure, if any. */
function applySignature(hs: Homeserver, signer: User, target: User, keyId: string, signed: unknown): { errcode: string; error: string } | undefined {
  if (!signed || typeof signed !== 'object') return { errcode: 'M_INVALID_PARAM', error: 'Invalid signed object' };
  const obj = signed as Json;
  const sigs = obj.signatures?.[signer.userId];
  if (!sigs || typeof sigs !== 'object') return { errcode: 'M_INVALID_SIGNATURE', error: 'Missing signature' };

  // What is being signed: a device of the target, or the target's master key.
  let stored: Json | undefined;
  let targetKey: string;
  const device = target.devices.get(keyId);
  const masterPk = target.crossSigning.master ? crossSigningPublicKey(target.crossSigning.master as Json) : undefined;
  if (device && device.keys) {
    stored = device.keys;
    targetKey = deviceTarget(target.userId, keyId);
  } else if (masterPk && masterPk.publicKey === keyId) {
    stored = target.crossSigning.master as Json;
    targetKey = keyTarget(target.userId, keyId);
  } else {
    return { errcode: 'M_NOT_FOUND', error: 'Unknown key' };
  }
  if (canonicalJson(stripSigs({ ...obj, unsigned: undefined })) !== canonicalJson(stripSigs({ ...stored, unsigned: undefined }))) {
    return { errcode: 'M_INVALID_SIGNATURE', error: 'Signed object does not match the stored key' };
  }
  // Which key of the signer may sign it.
  const allowed: { keyId: string; publicKey: string }[] = [];
  const ownPk = (k?: CrossSigningKey) => (k ? crossSigningPublicKey(k as Json) : undefined);
  if (signer.userId === target.userId) {
    if (device) {
      const ssk = ownPk(signer.crossSigning.self_signing);
      if (ssk) allowed.push(ssk);
    } else {
      for (const d of signer.devices.values()) {
        const ed = d.keys?.keys?.[`ed25519:${d.deviceId}`];
        if (typeof ed === 'string') allowed.push({ keyId: `ed25519:${d.deviceId}`, publicKey: ed });
      }
    }
  } else {
    if (device) return { errcode: 'M_FORBIDDEN', error: "Cannot sign another user's device" };
    const usk = ownPk(signer.crossSigning.user_signing);
    if (usk) allowed.push(usk);
  }
  const good: Record<string, string> = {};
  for (const [sigKeyId, sig] of Object.entries(sigs as Json)) {
    // Signatures the stored key already carries (its self-signature) are not new.
    if (stored.signatures?.[signer.userId]?.[sigKeyId] === sig) continue;
    const key = allowed.find((a) => a.keyId === sigKeyId);
    if (!key || !verifySignature(obj, signer.userId, sigKeyId, key.publicKey)) {
      return { errcode: 'M_INVALID_SIGNATURE', error: `Invalid signature ${sigKeyId}` };
    }
    good[sigKeyId] = String(sig);
  }
  if (Object.keys(good).length === 0) return { errcode: 'M_INVALID_SIGNATURE', error: 'No new signature' };
  let bySigner = hs.store.signatures.get(targetKey);
  if (!bySigner) hs.store.signatures.set(targetKey, (bySigner = new Map()));
  bySigner.set(signer.userId, { ...(bySigner.get(signer.userId) ?? {}), ...good });
  if (signer.userId !== target.userId) hs.store.markDeviceListChanged(target.userId);
  return undefined;
}
