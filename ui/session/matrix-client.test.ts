import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// The library's client, reduced to what the lifecycle drives: each created
// client records its options and how its start went.
interface FakeClient {
  opts: Record<string, unknown>;
  store: unknown;
  crypto: unknown;
  stopped: number;
  listeners: Map<string, (() => void)[]>;
  on(event: string, fn: () => void): void;
  emit(event: string): void;
  initRustCrypto(args: unknown): Promise<void>;
  startClient(opts: unknown): Promise<void>;
  stopClient(): void;
  getPresence(userId: string): Promise<{ presence?: string }>;
  getVersions(): Promise<unknown>;
  // How many entries `log` had each time the server's versions were asked.
  versionsAsked: number[];
  setSyncPresence(presence: string): Promise<void>;
  // What happened, in order: "start", "sync presence <value>".
  log: string[];
}
const created: FakeClient[] = [];
let startOutcomes: (() => Promise<void>)[] = [];
// How the sync store's start-up goes (default: at once).
let storeStartup: () => Promise<void> = () => Promise.resolve();
let heldAnswer: () => Promise<{ presence?: string }> = () => Promise.resolve({ presence: 'online' });
let versionsAnswer: () => Promise<unknown> = () => Promise.resolve({ versions: ['v1.11'] });
let storesHoldDatabases = false;

vi.mock('matrix-js-sdk', () => ({
  HttpApiEvent: { SessionLoggedOut: 'Session.logged_out' },
  SetPresence: { Unavailable: 'unavailable' },
  IndexedDBStore: class {
    kind = 'indexeddb';
    // With `storesHoldDatabases`, the store keeps a connection to its database
    // open, as a client's store does, and closes it only when destroyed.
    connection: IDBDatabase | null = null;
    constructor(private readonly opts: { dbName: string }) {}
    async startup() {
      await storeStartup();
      if (!storesHoldDatabases) return;
      this.connection = await new Promise<IDBDatabase>((resolve, reject) => {
        const req = indexedDB.open(`matrix-js-sdk:${this.opts.dbName}`);
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
    }
    async destroy() {
      this.connection?.close();
    }
  },
  MemoryStore: class {
    kind = 'memory';
    startup() {
      return Promise.resolve();
    }
  },
  createClient: (opts: Record<string, unknown>) => {
    const client: FakeClient = {
      opts,
      store: opts.store,
      crypto: undefined,
      stopped: 0,
      listeners: new Map(),
      on(event, fn) {
        client.listeners.set(event, [...(client.listeners.get(event) ?? []), fn]);
      },
      emit(event) {
        for (const fn of client.listeners.get(event) ?? []) fn();
      },
      async initRustCrypto(args) {
        client.crypto = args;
      },
      startClient: () => {
        client.log.push('start');
        return (startOutcomes.shift() ?? (() => Promise.resolve()))();
      },
      stopClient() {
        client.stopped++;
      },
      getPresence: () => heldAnswer(),
      getVersions: () => {
        client.versionsAsked.push(client.log.length);
        return versionsAnswer();
      },
      versionsAsked: [],
      async setSyncPresence(presence) {
        client.log.push(`sync presence ${presence}`);
      },
      log: [],
    };
    created.push(client);
    return client;
  },
}));

type Lifecycle = typeof import('./matrix-client');
let m: Lifecycle;
let databases: typeof import('./local-databases');
beforeEach(async () => {
  vi.resetModules();
  created.length = 0;
  startOutcomes = [];
  storeStartup = () => Promise.resolve();
  heldAnswer = () => Promise.resolve({ presence: 'online' });
  versionsAnswer = () => Promise.resolve({ versions: ['v1.11'] });
  storesHoldDatabases = false;
  m = await import('./matrix-client');
  databases = await import('./local-databases');
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const args = ['https://hs.test', 'tok', '@a:hs.test', 'DEV'] as const;

describe('initMatrixClient', () => {
  test('a second call while the first runs gets the same client, made with the first arguments', async () => {
    const key = new Uint8Array(32).fill(7);
    const a = m.initMatrixClient(...args, { storeKey: key });
    const b = m.initMatrixClient('https://other.test', 'x', '@b:other', 'B');
    expect(await a).toBe(await b);
    expect(created).toHaveLength(1);
    expect(created[0].opts).toMatchObject({
      baseUrl: 'https://hs.test',
      accessToken: 'tok',
      userId: '@a:hs.test',
      deviceId: 'DEV',
      timelineSupport: true,
      iceCandidatePoolSize: 20,
      fallbackICEServerAllowed: true,
      useE2eForGroupCall: false,
    });
    expect(created[0].crypto).toEqual({ storageKey: key });
    expect(m.getClient()).toBe(await a);
  });

  test('the sync store and the encryption engine start side by side; sync starts once both are ready', async () => {
    let storeReady!: () => void;
    storeStartup = () => new Promise<void>((r) => (storeReady = r));
    const pending = m.initMatrixClient(...args);
    await vi.waitFor(() => expect(created[0]?.crypto).toEqual({}));
    expect(startOutcomes).toEqual([]);
    let syncStarted = false;
    startOutcomes = [async () => void (syncStarted = true)];
    await new Promise((r) => setTimeout(r, 10));
    expect(syncStarted).toBe(false);
    storeReady();
    expect(await pending).toBe(created[0] as never);
    expect(syncStarted).toBe(true);
  });

  test("the server's versions are asked while the sync store starts, before the client's start", async () => {
    let storeReady!: () => void;
    storeStartup = () => new Promise<void>((r) => (storeReady = r));
    const pending = m.initMatrixClient(...args);
    await vi.waitFor(() => expect(created[0]?.versionsAsked).toEqual([0]));
    expect(created[0].log).toEqual([]);
    storeReady();
    await pending;
    expect(created[0].log).toEqual(['start']);
  });

  test('versions that fail early do not keep the client from starting, and nothing is left unhandled', async () => {
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on('unhandledRejection', onUnhandled);
    try {
      versionsAnswer = () => Promise.reject(new Error('versions down'));
      const client = await m.initMatrixClient(...args);
      await new Promise((r) => setTimeout(r, 10));
      expect(client).toBe(created[0] as never);
      expect(created[0].versionsAsked).toEqual([0]);
      expect(created[0].log).toEqual(['start']);
      expect(unhandled).toEqual([]);
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
  });

  test('a sync store that fails to start stops that client, and the start is tried once more', async () => {
    let starts = 0;
    storeStartup = () => (starts++ === 0 ? Promise.reject(new Error('store broken')) : Promise.resolve());
    const client = await m.initMatrixClient(...args);
    expect(created).toHaveLength(2);
    expect(created[0].stopped).toBe(1);
    expect(client).toBe(created[1] as never);
  });

  test('a failed start stops that client, wipes the databases and tries once more', async () => {
    indexedDB.open('matrix-js-sdk:vexlorin-matrix-store');
    startOutcomes = [() => Promise.reject(new Error('old schema'))];
    const client = await m.initMatrixClient(...args);
    expect(created).toHaveLength(2);
    expect(created[0].stopped).toBe(1);
    expect(client).toBe(created[1] as never);
    expect(console.warn).toHaveBeenCalledWith('Client init failed, clearing databases and retrying:', expect.any(Error));
    expect((await indexedDB.databases()).map((d) => d.name)).toEqual([]);
  });

  test('two failures reach the caller and leave no client', async () => {
    startOutcomes = [() => Promise.reject(new Error('one')), () => Promise.reject(new Error('two'))];
    await expect(m.initMatrixClient(...args)).rejects.toThrow('two');
    expect(m.getClient()).toBeNull();
  });

  test('a start that ends after sign-out is stopped and never becomes the client', async () => {
    let finish!: () => void;
    startOutcomes = [() => new Promise<void>((r) => (finish = r))];
    const pending = m.initMatrixClient(...args);
    await vi.waitFor(() => expect(finish).toBeTypeOf('function'));
    await m.destroyMatrixClient();
    finish();
    await expect(pending).rejects.toThrow();
    expect(m.getClient()).toBeNull();
    expect(created[0].stopped).toBe(1);
  });
});

test('in memory: the sync store and the encryption engine keep nothing in IndexedDB', async () => {
  await m.initMatrixClient(...args, { storeKey: new Uint8Array(32), inMemory: true });
  expect((created[0].opts.store as { kind: string }).kind).toBe('memory');
  expect(created[0].crypto).toEqual({ useIndexedDB: false });
});

describe('the presence the server holds at start', () => {
  test.each([
    ['unavailable', ['start', 'sync presence unavailable']],
    ['online', ['start']],
    // A user gone from every device also reads "offline": the new session comes online.
    ['offline', ['start']],
  ])('held %s: the syncs start with %j', async (held, log) => {
    heldAnswer = () => Promise.resolve({ presence: held });
    await m.initMatrixClient(...args);
    expect(created[0].log).toEqual(log);
  });

  test('a refused presence request does not keep the client from starting', async () => {
    heldAnswer = () => Promise.reject(new Error('403'));
    await m.initMatrixClient(...args);
    expect(created[0].log).toEqual(['start']);
  });

  test('a server that does not answer delays the start by the bounded wait only', async () => {
    vi.useFakeTimers();
    try {
      heldAnswer = () => new Promise(() => {});
      const pending = m.initMatrixClient(...args);
      await vi.advanceTimersByTimeAsync(m.HELD_PRESENCE_WAIT_MS - 1);
      expect(created[0].log).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      await pending;
      expect(created[0].log).toEqual(['start']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the library reporting the session logged out', () => {
  const LOGGED_OUT = 'Session.logged_out';

  test('is heard from the running client, and from one still starting', async () => {
    const heard = vi.fn();
    m.setSessionLoggedOutHandler(heard);
    let finish!: () => void;
    startOutcomes = [() => new Promise<void>((r) => (finish = r))];
    const pending = m.initMatrixClient(...args);
    await vi.waitFor(() => expect(finish).toBeTypeOf('function'));
    created[0].emit(LOGGED_OUT);
    expect(heard).toHaveBeenCalledTimes(1);
    finish();
    await pending;
    created[0].emit(LOGGED_OUT);
    expect(heard).toHaveBeenCalledTimes(2);
  });

  test('is not heard from a client that was stopped or replaced', async () => {
    const heard = vi.fn();
    m.setSessionLoggedOutHandler(heard);
    await m.initMatrixClient(...args);
    await m.initMatrixClient(...args);
    created[0].emit(LOGGED_OUT);
    const destroying = m.destroyMatrixClient();
    created[1].emit(LOGGED_OUT);
    await destroying;
    created[1].emit(LOGGED_OUT);
    expect(heard).not.toHaveBeenCalled();
  });
});

test('subscribers hear every change, even when one of them throws', async () => {
  const heard: (unknown | null)[] = [];
  m.subscribeClient(() => {
    throw new Error('bad subscriber');
  });
  m.subscribeClient(() => heard.push(m.getClient()));
  const client = await m.initMatrixClient(...args);
  const destroying = m.destroyMatrixClient();
  expect(created[0].stopped).toBe(1);
  expect(m.getClient()).toBe(client); // dropped only when the stop has settled
  await destroying;
  expect(heard).toEqual([client, null]);
});

describe('the databases of a stopped client', () => {
  beforeEach(() => vi.stubGlobal('indexedDB', new IDBFactory()));
  afterEach(() => vi.unstubAllGlobals());

  test('its sync store still holds its database open: the deletion closes it and goes through', async () => {
    storesHoldDatabases = true;
    await m.initMatrixClient(...args);
    await m.destroyMatrixClient();
    expect((await indexedDB.databases()).map((d) => d.name)).toEqual(['matrix-js-sdk:vexlorin-matrix-store']);
    await databases.clearAllDatabases({ waitMs: 2_000 });
    expect(await indexedDB.databases()).toEqual([]);
  });
});

test.each([
  [{ displayname: '  Alice  ', avatar_url: null }, 'Alice'],
  [{ displayname: '' }, 'alice'],
])('own profile %j shows as %j', async (profile, name) => {
  const client = {
    getUserId: () => '@alice:hs.test',
    getProfileInfo: async () => profile,
    mxcUrlToHttp: () => 'https://hs.test/thumb',
  };
  expect(await m.fetchOwnProfile(client as never)).toEqual({ displayName: name, avatarUrl: null });
});
