// A stand-in for the desktop host's bridge in unit tests: records every call,
// passes arguments and results through JSON the way the real bridge does
// (bytes as {"$bytes": base64}), fails the way the host does (a rejection
// with the failure's code and text, which reads as the text), and holds an in-memory file system with vault
// files that only open with the password they were saved with. Commands are
// the keys of the host-call module's table; other plugins' commands are added
// with `on`.

import type { HostArgs, HostBridge, HostCommand, HostValue } from '../host-bridge';

type Json = unknown;
type Args = Record<string, Json>;
type Handler = (args: Args) => Json | Promise<Json>;

interface VaultFile {
  password: string;
  clients: Map<string, Map<string, Uint8Array>>;
}

export interface Call {
  command: string;
  args: Args;
}

export interface Failure {
  command: HostCommand;
  when?: (args: Args) => boolean;
  error?: string;
  // The host's code for the failure; "failed" when none is given.
  code?: string;
  times?: number;
}

// A rejection as the bridge gives it.
function hostFailure(code: string, message: string) {
  return Object.freeze({ code, message, toString: () => message });
}

function toBase64(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString('base64');
}

function encode(_key: string, value: unknown): unknown {
  if (value instanceof Uint8Array) return { $bytes: toBase64(value) };
  return value;
}

function decode(_key: string, value: unknown): unknown {
  if (value && typeof value === 'object' && typeof (value as { $bytes?: unknown }).$bytes === 'string' && Object.keys(value).length === 1) {
    return new Uint8Array(Buffer.from((value as { $bytes: string }).$bytes, 'base64'));
  }
  return value;
}

function cloneClients(clients: Map<string, Map<string, Uint8Array>>): Map<string, Map<string, Uint8Array>> {
  return new Map([...clients].map(([name, records]) => [name, new Map([...records].map(([k, v]) => [k, v.slice()]))]));
}

export class FakeHost implements HostBridge {
  readonly calls: Call[] = [];
  readonly files = new Map<string, VaultFile | Uint8Array>();
  readonly open = new Map<string, VaultFile>();
  dataDir = '/home/u/.local/share/com.vexlorin.desktop/';
  // The answer of `get_vault_password`; a test may make it answer anything.
  vaultPassword: () => Json | Promise<Json> = () => 'a'.repeat(64);
  private failures: Failure[] = [];
  private handlers = new Map<HostCommand, Handler>();

  constructor() {
    const h = this.handlers;
    h.set('get_vault_password', () => this.vaultPassword());
    h.set('plugin:path|resolve_directory', () => this.dataDir);
    h.set('plugin:fs|exists', (a) => this.files.has(String(a.path)));
    h.set('plugin:fs|remove', (a) => {
      if (!this.files.delete(String(a.path))) throw new Error(`No such file or directory: ${String(a.path)}`);
      return null;
    });
    h.set('plugin:vault|initialize', (a) => {
      const path = String(a.snapshotPath);
      const file = this.files.get(path);
      if (file instanceof Uint8Array) throw new Error('invalid snapshot file');
      if (file && file.password !== a.password) throw new Error('failed to decrypt snapshot: invalid password');
      // A missing file becomes a new empty vault, written at once.
      if (!file) this.files.set(path, { password: String(a.password), clients: new Map() });
      this.open.set(path, { password: String(a.password), clients: file ? cloneClients(file.clients) : new Map() });
      return null;
    });
    h.set('plugin:vault|load_client', (a) => {
      if (!this.vault(a).clients.has(String(a.client))) throw new Error('client not found');
      return null;
    });
    h.set('plugin:vault|create_client', (a) => {
      const v = this.vault(a);
      if (v.clients.has(String(a.client))) throw new Error('client exists already');
      v.clients.set(String(a.client), new Map());
      return null;
    });
    h.set('plugin:vault|get_store_record', (a) => this.client(a).get(String(a.key)) ?? null);
    h.set('plugin:vault|save_store_record', (a) => {
      if (!(a.value instanceof Uint8Array)) throw new Error('value is not bytes');
      this.client(a).set(String(a.key), a.value);
      return null;
    });
    h.set('plugin:vault|remove_store_record', (a) => {
      this.client(a).delete(String(a.key));
      return null;
    });
    h.set('plugin:vault|save', (a) => {
      const v = this.vault(a);
      this.files.set(String(a.snapshotPath), { password: v.password, clients: cloneClients(v.clients) });
      return null;
    });
    h.set('plugin:vault|destroy', (a) => {
      this.open.delete(String(a.snapshotPath));
      return null;
    });
  }

  get vaultPath(): string {
    return this.dataDir.replace(/\/+$/, '') + '/vault.hold';
  }

  // Adds or replaces the handler of a command.
  on<K extends HostCommand>(command: K, handler: (args: HostArgs<K> & Args) => HostValue<K> | Promise<HostValue<K>>): this {
    this.handlers.set(command, handler as Handler);
    return this;
  }

  // The next matching call (or `times` calls) fails with `error`.
  fail(failure: Failure): this {
    this.failures.push({ times: 1, error: `${failure.command} failed`, ...failure });
    return this;
  }

  // Failures added with fail() that have not happened yet.
  get faults(): number {
    return this.failures.length;
  }

  // Writes a vault file directly, as an earlier run of the program left it.
  writeVault(path: string, password: string, records: Record<string, Uint8Array>, client = 'vexlorin-auth'): void {
    this.files.set(path, { password, clients: new Map([[client, new Map(Object.entries(records))]]) });
  }

  // Reads a record of a vault file as it is on disk, given its password.
  readVault(path: string, password: string, key: string, client = 'vexlorin-auth'): Uint8Array | null {
    const file = this.files.get(path);
    if (!file || file instanceof Uint8Array || file.password !== password) return null;
    return file.clients.get(client)?.get(key) ?? null;
  }

  count(command: HostCommand): number {
    return this.calls.filter((c) => c.command === command).length;
  }

  install(): this {
    const bridge: HostBridge = { invoke: (c, a) => this.invoke(c, a) };
    (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__ = bridge;
    return this;
  }

  static uninstall(): void {
    delete (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__;
  }

  async invoke(command: string, rawArgs: unknown = {}): Promise<Json> {
    const args = JSON.parse(JSON.stringify(rawArgs ?? {}, encode), decode) as Args;
    this.calls.push({ command, args });
    await Promise.resolve();
    const failure = this.failures.find((f) => f.command === command && (!f.when || f.when(args)));
    if (failure) {
      if (failure.times !== undefined && --failure.times <= 0) this.failures.splice(this.failures.indexOf(failure), 1);
      throw hostFailure(failure.code ?? 'failed', failure.error ?? '');
    }
    const handler = this.handlers.get(command as HostCommand);
    if (!handler) throw hostFailure('unknown_command', `Command ${command} not found`);
    let result: Json;
    try {
      result = await handler(args);
    } catch (err) {
      throw hostFailure('failed', err instanceof Error ? err.message : String(err));
    }
    const text = JSON.stringify(result ?? null, encode);
    return JSON.parse(text, decode);
  }

  private vault(a: Args): VaultFile {
    const v = this.open.get(String(a.snapshotPath));
    if (!v) throw new Error('vault not initialized');
    return v;
  }

  private client(a: Args): Map<string, Uint8Array> {
    const c = this.vault(a).clients.get(String(a.client));
    if (!c) throw new Error('client not found');
    return c;
  }
}
