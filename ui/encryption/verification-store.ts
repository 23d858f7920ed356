// DeviceVerificationStore: whether this device is cross-signed by its own
// user, the verification request the dialog follows, and the requests other
// devices or users sent. Filled by the three functions below; the banner,
// the dialog and the sessions tab read it.

import { create } from 'zustand';
import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk';
import { CryptoEvent, type CryptoApi, type VerificationRequest } from 'matrix-js-sdk/lib/crypto-api';
import { getClient, serverNotReached } from '@/session';
import { withRequest, withoutRequest } from './logic/request-list';
import { CrossSigningKeysExist, noteCrossSigningFailure, passwordAuthForUpload, useCrossSigningAuthStore } from './cross-signing-auth';
import { publicKeyOfSeed } from './logic/master-key';

export interface DeviceVerificationState {
  /** null until the first check has answered. */
  deviceVerified: boolean | null;
  /**
   * The server is known to hold no cross-signing keys of the account (the
   * setup is under way, was cancelled or failed): no other device can
   * verify this one then.
   */
  identityMissing: boolean;
  activeRequest: VerificationRequest | null;
  incomingRequests: readonly VerificationRequest[];
  setDeviceVerified(value: boolean | null): void;
  setActiveRequest(request: VerificationRequest | null): void;
  addIncomingRequest(request: VerificationRequest): void;
  removeIncomingRequest(request: VerificationRequest): void;
  clearIncoming(): void;
  resetState(): void;
}

export const useDeviceVerificationStore = create<DeviceVerificationState>()((set, get) => ({
  deviceVerified: null,
  identityMissing: false,
  activeRequest: null,
  incomingRequests: [],
  setDeviceVerified: (deviceVerified) => set({ deviceVerified }),
  setActiveRequest: (activeRequest) => set({ activeRequest }),
  addIncomingRequest: (request) => set({ incomingRequests: withRequest(get().incomingRequests, request) }),
  removeIncomingRequest: (request) => set({ incomingRequests: withoutRequest(get().incomingRequests, request) }),
  clearIncoming: () => set({ incomingRequests: [] }),
  resetState: () => set({ deviceVerified: null, identityMissing: false, activeRequest: null, incomingRequests: [] }),
}));

/** The request waiting for the user: the active one, else the first incoming one. */
export function waitingRequest(s: Pick<DeviceVerificationState, 'activeRequest' | 'incomingRequests'>): VerificationRequest | null {
  return s.activeRequest ?? s.incomingRequests[0] ?? null;
}

/**
 * Whether this device is cross-signed by its own user. The engine always
 * trusts its own device locally, so only the cross-signing counts. An answer
 * for a client that is no longer the session's (signed out meanwhile) is
 * dropped: it must not show for the next account.
 */
export async function checkOwnDeviceVerified(client: MatrixClient): Promise<boolean> {
  const store = useDeviceVerificationStore.getState();
  const write = (value: boolean) => {
    if (getClient() === client) store.setDeviceVerified(value);
    return value;
  };
  const noteIdentity = (missing: boolean) => {
    if (getClient() === client) useDeviceVerificationStore.setState({ identityMissing: missing });
  };
  try {
    const crypto = client.getCrypto();
    const userId = client.getUserId();
    const deviceId = client.getDeviceId();
    if (!crypto || !userId || !deviceId) return write(false);
    // After a setup the server refused, the engine holds keys nobody else can
    // see and may count its device as signed by them: until the server has
    // keys of the user, this device is not verified.
    if (unpublishedIdentity.has(client)) {
      // A setup still under way (waiting for the password, perhaps for
      // hours) has not uploaded its keys yet: the server need not be asked
      // on every sync pass. The setup checks once more when it ends.
      if (settingUp.has(client)) return write(false);
      if (!(await serverHasCrossSigningKeys(client))) {
        noteIdentity(true);
        return write(false);
      }
      noteIdentity(false);
      // They may be another device's: the engine learns them (and sets
      // aside its own, which do not match) before its answer counts.
      await crypto.userHasCrossSigningKeys(userId, true);
      unpublishedIdentity.delete(client);
    }
    const status = await crypto.getDeviceVerificationStatus(userId, deviceId);
    return write(status?.crossSigningVerified ?? false);
  } catch {
    return write(false);
  }
}

/** Thrown when the account has no cross-signing keys: no other device can verify this one. */
export class NoCrossSigningIdentity extends Error {
  constructor() {
    super('The account has no cross-signing keys');
    this.name = 'NoCrossSigningIdentity';
  }
}

/**
 * Asks the user's other devices to verify this one; the request becomes the
 * active one. Fails (`NoCrossSigningIdentity` when the account has no keys)
 * instead of answering null.
 */
export async function sendOwnVerificationRequest(client: MatrixClient): Promise<VerificationRequest> {
  const crypto = client.getCrypto();
  if (!crypto) throw new Error('Encryption is not running');
  // The engine refuses the request while it has not learned the user's keys
  // (its first key query may still run after the sign-in): it learns them first.
  if (!(await crypto.userHasCrossSigningKeys(client.getUserId() ?? undefined, true))) throw new NoCrossSigningIdentity();
  const request = await crypto.requestOwnUserVerification();
  useDeviceVerificationStore.getState().setActiveRequest(request);
  return request;
}

/** `sendOwnVerificationRequest`, answering null (logged) when the request could not be sent. */
export async function requestOwnUserVerification(client: MatrixClient): Promise<VerificationRequest | null> {
  if (!client.getCrypto()) return null;
  try {
    return await sendOwnVerificationRequest(client);
  } catch (err) {
    console.error('requestOwnUserVerification failed:', err);
    return null;
  }
}

let subscription: { client: MatrixClient; handler: (request: VerificationRequest) => void } | null = null;

/** Collects the verification requests `client` receives; answers the unsubscribe. */
export function subscribeVerificationRequests(client: MatrixClient): () => void {
  if (!client.getCrypto()) return () => {};
  if (subscription) subscription.client.off(CryptoEvent.VerificationRequestReceived, subscription.handler);
  const handler = (request: VerificationRequest) => useDeviceVerificationStore.getState().addIncomingRequest(request);
  client.on(CryptoEvent.VerificationRequestReceived, handler);
  const mine = { client, handler };
  subscription = mine;
  return () => {
    client.off(CryptoEvent.VerificationRequestReceived, handler);
    if (subscription === mine) subscription = null;
  };
}

// ---- the user's cross-signing identity ----

const identityTried = new WeakSet<MatrixClient>();

function afterFirstSync(client: MatrixClient): Promise<void> {
  if (client.isInitialSyncComplete()) return Promise.resolve();
  return new Promise((resolve) => {
    const onSync = (state: SyncState) => {
      if (state !== SyncState.Prepared && state !== SyncState.Syncing) return;
      client.off(ClientEvent.Sync, onSync);
      resolve();
    };
    client.on(ClientEvent.Sync, onSync);
  });
}

/**
 * Makes the user's cross-signing keys when the server has none, once per
 * client after its first sync. Existing keys are never replaced. A server
 * that wants the password gets it from the prompt; a cancelled or failed
 * setup leaves the account as it was and says so. Without an identity no
 * device could ever become verified.
 */
export async function ensureCrossSigningIdentity(client: MatrixClient): Promise<void> {
  if (identityTried.has(client)) return;
  identityTried.add(client);
  await afterFirstSync(client);
  await setUpCrossSigning(client);
}

/**
 * Asks the server itself: after an upload the server refused, the engine
 * holds an identity of its own that nobody else can see.
 */
async function serverHasCrossSigningKeys(client: MatrixClient): Promise<boolean> {
  if (!client.getUserId()) return true;
  return (await serverMasterKey(client)) !== null;
}

/** The public master key of the user that the server holds, or null. */
async function serverMasterKey(client: MatrixClient): Promise<string | null> {
  const userId = client.getUserId();
  if (!userId) return null;
  const answer = await client.downloadKeysForUsers([userId]);
  const keys = answer.master_keys?.[userId]?.keys ?? {};
  return Object.values(keys).find((k) => typeof k === 'string' && k !== '') ?? null;
}

/** The private cross-signing keys as the engine exports them (its secrets bundle without the backup key). */
type OwnKeys = { cross_signing: { master_key: string; self_signing_key: string; user_signing_key: string } };

/** This device's private cross-signing keys, or null when the engine cannot give them. */
async function exportOwnKeys(crypto: CryptoApi): Promise<OwnKeys | null> {
  try {
    const bundle = await crypto.exportSecretsBundle?.();
    return bundle ? { cross_signing: { ...bundle.cross_signing } } : null;
  } catch {
    return null;
  }
}

/**
 * Whose master key the server holds after this device's upload: the one made
 * from this device's private key, another device's (two devices uploaded at
 * the same moment and the server kept the other upload), or unknown (the
 * server not reached, or this device's keys not to be had).
 */
async function whoseMasterKey(client: MatrixClient, made: OwnKeys | null): Promise<'mine' | 'theirs' | 'unknown'> {
  if (!made) return 'unknown';
  try {
    const [onServer, mine] = await Promise.all([serverMasterKey(client), publicKeyOfSeed(made.cross_signing.master_key)]);
    if (onServer === null) return 'unknown';
    return onServer === mine ? 'mine' : 'theirs';
  } catch {
    return 'unknown';
  }
}

/**
 * Gives the engine this device's keys back when it set them aside: its key
 * query may have seen the other device's upload before this device's own
 * replaced it.
 */
async function keepOwnKeys(crypto: CryptoApi, made: OwnKeys): Promise<boolean> {
  const held = (await crypto.getCrossSigningStatus()).privateKeysCachedLocally;
  if (held.masterKey && held.selfSigningKey && held.userSigningKey) return false;
  await crypto.importSecretsBundle?.(made);
  return true;
}

// Clients whose own cross-signing setup has not reached the server.
const unpublishedIdentity = new WeakSet<MatrixClient>();
// Clients whose cross-signing bootstrap is still running.
const settingUp = new WeakSet<MatrixClient>();

// How long a setup that could not reach the server waits before it asks
// again: doubled with each further try, up to the longest wait.
export const UNREACHED_RETRY_FIRST_MS = 2_000;
export const UNREACHED_RETRY_LONGEST_MS = 60_000;

// The wait of a setup that could not reach the server, per client; a new
// attempt (the user's Try again) ends it, so that only one goes on.
const waitingForServer = new WeakMap<MatrixClient, () => void>();

function waitForServer(client: MatrixClient, ms: number): Promise<boolean> {
  waitingForServer.get(client)?.();
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      waitingForServer.delete(client);
      resolve(true);
    }, ms);
    waitingForServer.set(client, () => {
      clearTimeout(timer);
      resolve(false);
    });
  });
}

/**
 * One attempt at making the cross-signing keys (also the strip's Try again).
 * A server that could not be reached is no failure of the setup: it is
 * tried again after a wait, for as long as the client is the session's.
 */
export async function setUpCrossSigning(client: MatrixClient, retryInMs = UNREACHED_RETRY_FIRST_MS): Promise<void> {
  waitingForServer.get(client)?.();
  waitingForServer.delete(client);
  try {
    const crypto = client.getCrypto();
    if (!crypto || getClient() !== client) return;
    if (await serverHasCrossSigningKeys(client)) return;
    if (getClient() !== client) return;
    useCrossSigningAuthStore.getState().dismissNotice();
    useDeviceVerificationStore.setState({ identityMissing: true });
    // New keys even when the engine holds some: those of an earlier attempt
    // that the server never accepted (the server has none, checked above).
    unpublishedIdentity.add(client);
    settingUp.add(client);
    // This device's private keys as the upload goes out, held in memory only
    // until the check below has said whose keys the server kept.
    let made = null as OwnKeys | null;
    let outcome: Awaited<ReturnType<typeof whoseMasterKey>>;
    try {
      // Another device of the account may publish its keys while this one
      // waits for the password: then this one uploads nothing.
      const stillWanted = async () => !(await serverHasCrossSigningKeys(client));
      const upload = passwordAuthForUpload(client, stillWanted);
      await crypto.bootstrapCrossSigning({
        setupNewCrossSigning: true,
        authUploadDeviceSigningKeys: (makeRequest) =>
          upload(async (auth) => {
            made = await exportOwnKeys(crypto);
            try {
              return await makeRequest(auth);
            } catch (err) {
              made = null;
              throw err;
            }
          }),
      });
      outcome = await whoseMasterKey(client, made);
      // Two devices answered the prompt at once and the other's keys are the
      // account's: this device's own are dropped as when the other device had
      // been first (the check below has the engine learn the server's keys and
      // set aside its own, which do not match).
      if (outcome === 'theirs') throw new CrossSigningKeysExist();
      // The server kept this device's keys, or it cannot be told whose it
      // kept: nothing is dropped.
      if (made && (await keepOwnKeys(crypto, made)) && outcome === 'mine') {
        // The engine learns the server's view of them again, this device's
        // signature with it; without it, the next sync pass's check does.
        await crypto.userHasCrossSigningKeys(client.getUserId() ?? undefined, true).catch(() => false);
      }
    } finally {
      made = null;
      settingUp.delete(client);
    }
    // Unknown: the next check asks the server again, and the engine sets the
    // keys aside then if they are not the account's.
    if (outcome === 'mine') unpublishedIdentity.delete(client);
    if (getClient() === client) useDeviceVerificationStore.setState({ identityMissing: false });
    await checkOwnDeviceVerified(client);
  } catch (err) {
    if (getClient() !== client) return;
    if (err instanceof CrossSigningKeysExist) {
      // Not a failure: the account's keys are another device's, and this
      // device is verified by them the usual way (the banner).
      await checkOwnDeviceVerified(client);
      return;
    }
    if (serverNotReached(err)) {
      console.warn('Setting up cross-signing waits for the homeserver:', err);
      if ((await waitForServer(client, retryInMs)) && getClient() === client) {
        await setUpCrossSigning(client, Math.min(retryInMs * 2, UNREACHED_RETRY_LONGEST_MS));
      }
      return;
    }
    console.warn('Setting up cross-signing failed:', err);
    noteCrossSigningFailure(err);
    // The banner offers verification at once instead of after the next sync pass.
    await checkOwnDeviceVerified(client);
  }
}
