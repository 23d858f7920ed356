import { afterAll, beforeAll, describe, expect, onTestFinished, test, vi } from 'vitest';
import { generateKeyPairSync, sign, type KeyObject } from 'node:crypto';
import { startHomeserver, type StartedHomeserver } from './index';
import { apiClient, type ApiClient } from './api-client';
import { canonicalJson } from './signing';

let hs: StartedHomeserver;
const C = '/_matrix/client/v3';

beforeAll(async () => {
  hs = await startHomeserver();
});
afterAll(() => hs.stop());

function user(name: string): { userId: string; password: string; api: ApiClient } {
  const u = hs.seed.user({ username: name, password: `pw-${name}` });
  return { userId: u.userId, password: u.password, api: apiClient(hs.url, u.accessToken) };
}

const unpadded = (b: Buffer) => b.toString('base64').replace(/=+$/, '');

function keyPair(): { pub: string; priv: KeyObject } {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x!, 'base64url');
  return { pub: unpadded(raw), priv: privateKey };
}

function signed(obj: Record<string, any>, userId: string, keyId: string, priv: KeyObject) {
  const { signatures, unsigned: _u, ...rest } = obj;
  const sig = unpadded(sign(null, Buffer.from(canonicalJson(rest)), priv));
  return { ...obj, signatures: { ...(signatures ?? {}), [userId]: { ...(signatures?.[userId] ?? {}), [keyId]: sig } } };
}

function crossSigningKey(userId: string, usage: string, kp: { pub: string }) {
  return { user_id: userId, usage: [usage], keys: { [`ed25519:${kp.pub}`]: kp.pub } };
}

describe('key backup', () => {
  test('versions: 404 when none, create, update, delete', async () => {
    const u = user('kb1');
    expect(await u.api.get(`${C}/room_keys/version`)).toMatchObject({ status: 404, body: { errcode: 'M_NOT_FOUND' } });
    const created = await u.api.post(`${C}/room_keys/version`, {
      algorithm: 'm.megolm_backup.v1.curve25519-aes-sha2',
      auth_data: { public_key: 'abc' },
    });
    const version = created.body.version;
    const got = await u.api.get(`${C}/room_keys/version`);
    expect(got.body).toMatchObject({ version, algorithm: 'm.megolm_backup.v1.curve25519-aes-sha2', auth_data: { public_key: 'abc' }, count: 0 });
    expect(
      (
        await u.api.put(`${C}/room_keys/version/${version}`, {
          algorithm: 'm.megolm_backup.v1.curve25519-aes-sha2',
          auth_data: { public_key: 'def' },
          version,
        })
      ).status,
    ).toBe(200);
    expect((await u.api.get(`${C}/room_keys/version/${version}`)).body.auth_data.public_key).toBe('def');
    expect((await u.api.del(`${C}/room_keys/version/${version}`)).status).toBe(200);
    expect((await u.api.get(`${C}/room_keys/version/${version}`)).status).toBe(404);
  });

  test('keys at all three levels; the better key wins; a stale version is refused', async () => {
    const u = user('kb2');
    const { body } = await u.api.post(`${C}/room_keys/version`, { algorithm: 'm.megolm_backup.v1.curve25519-aes-sha2', auth_data: {} });
    const v = body.version;
    const key = (index: number) => ({ first_message_index: index, forwarded_count: 0, is_verified: true, session_data: { ciphertext: `c${index}` } });
    const room = encodeURIComponent('!r:localhost');
    expect((await u.api.put(`${C}/room_keys/keys/${room}/s1?version=${v}`, key(5))).body).toMatchObject({ count: 1 });
    await u.api.put(`${C}/room_keys/keys/${room}?version=${v}`, { sessions: { s2: key(0) } });
    await u.api.put(`${C}/room_keys/keys?version=${v}`, { rooms: { '!r:localhost': { sessions: { s1: key(9), s3: key(1) } } } });

    expect((await u.api.get(`${C}/room_keys/keys/${room}/s1?version=${v}`)).body.first_message_index).toBe(5);
    expect(Object.keys((await u.api.get(`${C}/room_keys/keys/${room}?version=${v}`)).body.sessions).sort()).toEqual(['s1', 's2', 's3']);
    expect(Object.keys((await u.api.get(`${C}/room_keys/keys?version=${v}`)).body.rooms)).toEqual(['!r:localhost']);
    expect((await u.api.get(`${C}/room_keys/keys/${room}/nope?version=${v}`)).status).toBe(404);

    await u.api.post(`${C}/room_keys/version`, { algorithm: 'm.megolm_backup.v1.curve25519-aes-sha2', auth_data: {} });
    const stale = await u.api.put(`${C}/room_keys/keys/${room}/s4?version=${v}`, key(0));
    expect(stale).toMatchObject({ status: 403, body: { errcode: 'M_WRONG_ROOM_KEYS_VERSION', current_version: String(Number(v) + 1) } });
  });
});

function passwordAuth(u: { userId: string }, password: string, session: string) {
  return { type: 'm.login.password', identifier: { type: 'm.id.user', user: u.userId }, password, session };
}

describe('cross-signing', () => {
  test('by default even the first keys need the password; a wrong one is 401 M_FORBIDDEN with the flows', async () => {
    const u = user('xs0');
    const master = keyPair();
    const ssk = keyPair();
    const keys = {
      master_key: crossSigningKey(u.userId, 'master', master),
      self_signing_key: signed(crossSigningKey(u.userId, 'self_signing', ssk), u.userId, `ed25519:${master.pub}`, master.priv),
    };
    const challenge = await u.api.post(`${C}/keys/device_signing/upload`, keys);
    expect(challenge.status).toBe(401);
    expect(challenge.body).toMatchObject({ flows: [{ stages: ['m.login.password'] }], session: expect.any(String) });
    expect(hs.store.users.get(u.userId)!.crossSigning.master).toBeUndefined();

    const wrong = await u.api.post(`${C}/keys/device_signing/upload`, { ...keys, auth: passwordAuth(u, 'nope', challenge.body.session) });
    expect(wrong).toMatchObject({ status: 401, body: { errcode: 'M_FORBIDDEN', flows: [{ stages: ['m.login.password'] }] } });
    expect(hs.store.users.get(u.userId)!.crossSigning.master).toBeUndefined();

    const right = await u.api.post(`${C}/keys/device_signing/upload`, { ...keys, auth: passwordAuth(u, u.password, wrong.body.session) });
    expect(right.status).toBe(200);
    const query = await u.api.post(`${C}/keys/query`, { device_keys: { [u.userId]: [] } });
    expect(Object.values(query.body.master_keys[u.userId].keys)).toEqual([master.pub]);
  });

  test('with first-upload auth switched off: the first keys need no auth, a new master key needs the password, bad signatures are refused', async () => {
    hs.configure({ cross_signing_first_upload_auth: false });
    onTestFinished(() => hs.configure({ cross_signing_first_upload_auth: true }));
    const u = user('xs1');
    const master = keyPair();
    const ssk = keyPair();
    const mk = crossSigningKey(u.userId, 'master', master);
    const forged = signed(crossSigningKey(u.userId, 'self_signing', ssk), u.userId, `ed25519:${master.pub}`, keyPair().priv);
    const bad = await u.api.post(`${C}/keys/device_signing/upload`, { master_key: mk, self_signing_key: forged });
    expect(bad).toMatchObject({ status: 400, body: { errcode: 'M_INVALID_SIGNATURE' } });

    const sk = signed(crossSigningKey(u.userId, 'self_signing', ssk), u.userId, `ed25519:${master.pub}`, master.priv);
    expect((await u.api.post(`${C}/keys/device_signing/upload`, { master_key: mk, self_signing_key: sk })).status).toBe(200);
    // The same keys again need no auth either; a new self-signing key does.
    expect((await u.api.post(`${C}/keys/device_signing/upload`, { master_key: mk, self_signing_key: sk })).status).toBe(200);
    const newSsk = signed(crossSigningKey(u.userId, 'self_signing', keyPair()), u.userId, `ed25519:${master.pub}`, master.priv);
    expect((await u.api.post(`${C}/keys/device_signing/upload`, { master_key: mk, self_signing_key: newSsk })).status).toBe(401);

    const other = keyPair();
    const replace = { master_key: crossSigningKey(u.userId, 'master', other) };
    const challenge = await u.api.post(`${C}/keys/device_signing/upload`, replace);
    expect(challenge.status).toBe(401);
    expect(challenge.body.flows).toEqual([{ stages: ['m.login.password'] }]);
    const auth = {
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: u.userId },
      password: u.password,
      session: challenge.body.session,
    };
    expect((await u.api.post(`${C}/keys/device_signing/upload`, { ...replace, auth })).status).toBe(200);

    const query = await u.api.post(`${C}/keys/query`, { device_keys: { [u.userId]: [] } });
    expect(Object.values(query.body.master_keys[u.userId].keys)).toEqual([other.pub]);
  });

  test('signatures upload: a device signed by the self-signing key shows up merged; a forged one fails', async () => {
    const u = user('xs2');
    const dev = keyPair();
    const deviceId = (await u.api.get(`${C}/account/whoami`)).body.device_id;
    const deviceKeys = signed(
      {
        user_id: u.userId,
        device_id: deviceId,
        algorithms: ['m.olm.v1.curve25519-aes-sha2'],
        keys: { [`ed25519:${deviceId}`]: dev.pub, [`curve25519:${deviceId}`]: 'curve' },
      },
      u.userId,
      `ed25519:${deviceId}`,
      dev.priv,
    );
    expect((await u.api.post(`${C}/keys/upload`, { device_keys: deviceKeys })).status).toBe(200);
    const master = keyPair();
    const ssk = keyPair();
    const keys = {
      master_key: crossSigningKey(u.userId, 'master', master),
      self_signing_key: signed(crossSigningKey(u.userId, 'self_signing', ssk), u.userId, `ed25519:${master.pub}`, master.priv),
    };
    const challenge = await u.api.post(`${C}/keys/device_signing/upload`, keys);
    const done = await u.api.post(`${C}/keys/device_signing/upload`, { ...keys, auth: passwordAuth(u, u.password, challenge.body.session) });
    expect(done.status).toBe(200);

    const bySsk = signed(deviceKeys, u.userId, `ed25519:${ssk.pub}`, ssk.priv);
    const up = await u.api.post(`${C}/keys/signatures/upload`, { [u.userId]: { [deviceId]: bySsk } });
    expect(up.body.failures).toEqual({});
    const forged = signed(deviceKeys, u.userId, `ed25519:${ssk.pub}`, keyPair().priv);
    const bad = await u.api.post(`${C}/keys/signatures/upload`, { [u.userId]: { [deviceId]: forged } });
    expect(bad.body.failures[u.userId][deviceId].errcode).toBe('M_INVALID_SIGNATURE');

    const query = await u.api.post(`${C}/keys/query`, { device_keys: { [u.userId]: [deviceId] } });
    expect(Object.keys(query.body.device_keys[u.userId][deviceId].signatures[u.userId]).sort()).toEqual(
      [`ed25519:${deviceId}`, `ed25519:${ssk.pub}`].sort(),
    );

    const unsigned = { ...deviceKeys, signatures: {} };
    const refused = await u.api.post(`${C}/keys/upload`, { device_keys: unsigned });
    expect(refused.body.errcode).toBe('M_INVALID_SIGNATURE');
  });
});

describe('key uploads', () => {
  test('two uploads of one device at once are noted; the later one with the same one-time key is answered 500, as Synapse does', async () => {
    const u = user('ku1');
    const other = user('ku2');
    const upload = (n: number) => ({ one_time_keys: { [`signed_curve25519:K${n}`]: { key: `k${n}` } } });
    const path = `${C}/keys/upload`;
    const start = hs.requests.at(-1)?.seq ?? 0;
    const uploads = () => hs.requestsTo('POST', path).filter((r) => r.seq > start);
    const overlapsBefore = hs.keyUploadOverlaps().length;
    const held = hs.fault({ method: 'POST', path, hold: true, times: 1 });
    const first = u.api.post(path, upload(1));
    await vi.waitFor(() => expect(uploads()).toHaveLength(1));
    // Another device's upload, and one of other keys, do not clash.
    expect((await other.api.post(path, upload(1))).status).toBe(200);
    expect((await u.api.post(path, upload(2))).status).toBe(200);
    const again = await u.api.post(path, upload(1));
    expect([again.status, again.body]).toEqual([500, { errcode: 'M_UNKNOWN', error: 'Internal server error' }]);
    hs.releaseFault(held);
    expect((await first).status).toBe(200);
    // One after the other, the same keys pass.
    expect((await u.api.post(path, upload(1))).status).toBe(200);
    const seqs = uploads().map((r) => r.seq);
    expect(hs.keyUploadOverlaps().slice(overlapsBefore)).toEqual([
      { userId: u.userId, deviceId: expect.any(String), seqs: [seqs[0], seqs[2]] },
      { userId: u.userId, deviceId: expect.any(String), seqs: [seqs[0], seqs[3]] },
    ]);
  });
});
