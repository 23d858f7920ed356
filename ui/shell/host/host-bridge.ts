// The page's one road to the desktop host. The host injects `__HOST_BRIDGE__`
// into the pages it serves; in a plain browser it is absent and every call
// here answers with a failure instead of throwing.
//
// All knowledge of the wire stays in this file: the command keys, the shape of
// their arguments, the check every reply passes before a caller sees it, and
// how a failure reads. A new command gets one line in `HostCommands` and one in
// `replyChecks`; callers name commands only by the keys of that table, and no
// other module of the page touches `__HOST_BRIDGE__` (the linter checks).
//
// Two ways to call, both answering the same way:
//   - `invokeHost` answers a `HostResult`: the checked value, or the failure's
//     text with its kind. It never rejects.
//   - `callHost` answers the checked value and throws a `HostError` (message:
//     the failure's text) otherwise, for code that reads best with try/catch.
//
// On the wire: binary values (Uint8Array, ArrayBuffer) may be the arguments
// themselves or sit anywhere inside them; binary results arrive as Uint8Array.
// Plugin commands are named "plugin:NAME|COMMAND"; options.headers carries
// request headers such as the URL-encoded "path" of "plugin:fs|write_file".
// A failure arrives as a rejection whose reason is the host's text.

export interface InvokeOptions {
  headers?: Record<string, string> | Headers | [string, string][];
}

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface HostOsInfo {
  platform: string;
  family: string;
  osType: string;
  arch: string;
  version: string;
  exeExtension: string;
  eol: string;
}

/** The object the host puts into the page. */
export interface HostBridge {
  // A failed call rejects with the host's code ("not_allowed") and text.
  invoke(command: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  // Host-to-page events; returns the function that stops listening.
  listen?(event: string, callback: (event: HostEvent) => void): unknown;
  /** Values the host's OS plugin puts into the page. */
  readonly os?: Partial<HostOsInfo>;
}

// ---- the command table ----

interface WindowArgs {
  label: string;
}

interface VaultArgs {
  snapshotPath: string;
}

interface VaultClientArgs extends VaultArgs {
  client: string;
}

interface VaultRecordArgs extends VaultClientArgs {
  key: string;
}

interface BodyArgs {
  rid: number;
}

/** A request for the host's HTTP client. */
export interface HostRequest {
  method: string;
  url: string;
  headers: [string, string][];
  data: Uint8Array | null;
  /** 0 stops at the first redirect; absent follows the client's default. */
  maxRedirections?: number;
}

/** The head of an answer of the host's HTTP client; its body is read by `rid`. */
export interface HostResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

/** A file the host sends itself: its request and the handle to collect its record by. */
export interface HostUpload {
  rid: number;
  upload: number;
}

/**
 * What the host sent for a file: its size and the SHA-256 of the bytes sent;
 * when encrypted, the key (unpadded URL-safe base64) and IV (unpadded base64).
 */
export interface HostUploadRecord {
  size: number;
  sha256: string;
  key?: string;
  iv?: string;
}

/** The answer of the update check. */
export interface UpdateCheckResult {
  available: boolean;
  currentVersion: string;
  latestVersion: string | null;
}

/** Command key → its arguments (`undefined`: called without any) and the checked result. */
export interface HostCommands {
  // The host's own commands.
  get_vault_password: { args: undefined; result: string };
  check_for_updates: { args: undefined; result: UpdateCheckResult };
  /** Installs and restarts the program: on success it does not answer. */
  install_update: { args: undefined; result: null };

  // Plugin commands.
  'plugin:app|version': { args: Record<string, never>; result: string };
  'plugin:os|platform': { args: Record<string, never>; result: string };
  'plugin:path|resolve_directory': { args: { directory: 'AppLocalData' }; result: string };
  'plugin:fs|exists': { args: { path: string }; result: boolean };
  'plugin:fs|remove': { args: { path: string }; result: null };
  'plugin:opener|open_url': { args: { url: string }; result: null };
  'plugin:dialog|save': { args: { options: { defaultPath?: string; filters?: { name: string; extensions: string[] }[] } }; result: string | null };
  /** The bytes are the arguments; the URL-encoded path goes in the "path" header. */
  'plugin:fs|write_file': { args: Uint8Array; result: null };

  'plugin:window|set_decorations': { args: WindowArgs & { value: boolean }; result: null };
  'plugin:window|minimize': { args: WindowArgs; result: null };
  'plugin:window|toggle_maximize': { args: WindowArgs; result: null };
  'plugin:window|close': { args: WindowArgs; result: null };
  'plugin:window|start_dragging': { args: WindowArgs; result: null };

  'plugin:http|fetch': { args: { clientConfig: HostRequest }; result: number };
  'plugin:http|fetch_send': { args: BodyArgs; result: HostResponseHead };
  /** The next body bytes plus one last byte: 1 at the end of the body, else 0. */
  'plugin:http|fetch_read_body': { args: BodyArgs; result: Uint8Array };
  'plugin:http|fetch_cancel': { args: BodyArgs; result: null };
  'plugin:http|fetch_cancel_body': { args: BodyArgs; result: null };
  /** A file the user dropped, sent by the host from disk; its request goes on as a fetch's does. */
  'plugin:http|upload_file': { args: { file: string; encrypt: boolean; clientConfig: Omit<HostRequest, 'data'> }; result: HostUpload };
  'plugin:http|upload_file_record': { args: { upload: number }; result: HostUploadRecord };
  'plugin:http|keep_files': { args: { files: string[] }; result: null };
  'plugin:http|release_files': { args: { files: string[] }; result: null };

  'plugin:vault|initialize': { args: VaultArgs & { password: string }; result: null };
  'plugin:vault|load_client': { args: VaultClientArgs; result: null };
  'plugin:vault|create_client': { args: VaultClientArgs; result: null };
  'plugin:vault|get_store_record': { args: VaultRecordArgs; result: Uint8Array | null };
  'plugin:vault|save_store_record': { args: VaultRecordArgs & { value: Uint8Array }; result: null };
  'plugin:vault|remove_store_record': { args: VaultRecordArgs; result: null };
  'plugin:vault|save': { args: VaultArgs; result: null };
  'plugin:vault|destroy': { args: VaultArgs; result: null };
}

export type HostCommand = keyof HostCommands;
export type HostArgs<K extends HostCommand> = HostCommands[K]['args'];
export type HostValue<K extends HostCommand> = HostCommands[K]['result'];

// The reply as the caller may rely on it, or NOT_VALID.
const NOT_VALID: unique symbol = Symbol('not valid');
type ReplyCheck<T> = (reply: unknown) => T | typeof NOT_VALID;

// Commands that answer nothing: whatever comes back is dropped.
const nothing: ReplyCheck<null> = () => null;
const text: ReplyCheck<string> = (reply) => (typeof reply === 'string' ? reply : NOT_VALID);
const flag: ReplyCheck<boolean> = (reply) => (typeof reply === 'boolean' ? reply : NOT_VALID);
const id: ReplyCheck<number> = (reply) => (Number.isSafeInteger(reply) ? (reply as number) : NOT_VALID);

// Binary values come back as Uint8Array; an ArrayBuffer or a list of byte
// numbers is taken as well.
const bytes: ReplyCheck<Uint8Array> = (reply) => {
  if (reply instanceof Uint8Array) return reply;
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (Array.isArray(reply) && reply.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) return Uint8Array.from(reply as number[]);
  return NOT_VALID;
};
const bytesOrNull: ReplyCheck<Uint8Array | null> = (reply) => (reply === null || reply === undefined ? null : bytes(reply));

const updateCheck: ReplyCheck<UpdateCheckResult> = (reply) => {
  if (!reply || typeof reply !== 'object') return NOT_VALID;
  const r = reply as Record<string, unknown>;
  const latest = r.latestVersion ?? null;
  if (typeof r.available !== 'boolean' || typeof r.currentVersion !== 'string' || (latest !== null && typeof latest !== 'string')) return NOT_VALID;
  return { available: r.available, currentVersion: r.currentVersion, latestVersion: latest };
};

const isPair = (h: unknown): h is [string, string] => Array.isArray(h) && h.length === 2 && typeof h[0] === 'string' && typeof h[1] === 'string';

const responseHead: ReplyCheck<HostResponseHead> = (reply) => {
  if (!reply || typeof reply !== 'object') return NOT_VALID;
  const r = reply as Record<string, unknown>;
  const ok =
    Number.isInteger(r.status) &&
    typeof r.statusText === 'string' &&
    typeof r.url === 'string' &&
    Array.isArray(r.headers) &&
    r.headers.every(isPair) &&
    Number.isSafeInteger(r.rid);
  return ok ? (r as unknown as HostResponseHead) : NOT_VALID;
};

const hostUpload: ReplyCheck<HostUpload> = (reply) => {
  const r = reply as Record<string, unknown> | null;
  return r && typeof r === 'object' && Number.isSafeInteger(r.rid) && Number.isSafeInteger(r.upload) ? { rid: r.rid as number, upload: r.upload as number } : NOT_VALID;
};

const isText = (v: unknown): v is string => typeof v === 'string';
const uploadRecord: ReplyCheck<HostUploadRecord> = (reply) => {
  const r = reply as Record<string, unknown> | null;
  if (!r || typeof r !== 'object' || !Number.isSafeInteger(r.size) || !isText(r.sha256)) return NOT_VALID;
  if ((r.key === undefined) !== (r.iv === undefined)) return NOT_VALID;
  if (r.key === undefined) return { size: r.size as number, sha256: r.sha256 };
  if (!isText(r.key) || !isText(r.iv)) return NOT_VALID;
  return { size: r.size as number, sha256: r.sha256, key: r.key, iv: r.iv };
};

const replyChecks: { [K in HostCommand]: ReplyCheck<HostValue<K>> } = {
  get_vault_password: text,
  check_for_updates: updateCheck,
  install_update: nothing,
  'plugin:app|version': text,
  'plugin:os|platform': text,
  'plugin:path|resolve_directory': text,
  'plugin:fs|exists': flag,
  'plugin:fs|remove': nothing,
  'plugin:opener|open_url': nothing,
  'plugin:dialog|save': (reply) => (reply === null || typeof reply === 'string' ? reply : NOT_VALID),
  'plugin:fs|write_file': nothing,
  'plugin:window|set_decorations': nothing,
  'plugin:window|minimize': nothing,
  'plugin:window|toggle_maximize': nothing,
  'plugin:window|close': nothing,
  'plugin:window|start_dragging': nothing,
  'plugin:http|fetch': id,
  'plugin:http|fetch_send': responseHead,
  'plugin:http|fetch_read_body': bytes,
  'plugin:http|fetch_cancel': nothing,
  'plugin:http|fetch_cancel_body': nothing,
  'plugin:http|upload_file': hostUpload,
  'plugin:http|upload_file_record': uploadRecord,
  'plugin:http|keep_files': nothing,
  'plugin:http|release_files': nothing,
  'plugin:vault|initialize': nothing,
  'plugin:vault|load_client': nothing,
  'plugin:vault|create_client': nothing,
  'plugin:vault|get_store_record': bytesOrNull,
  'plugin:vault|save_store_record': nothing,
  'plugin:vault|remove_store_record': nothing,
  'plugin:vault|save': nothing,
  'plugin:vault|destroy': nothing,
};

// ---- results and failures ----

/**
 * Why a call failed, beside the text:
 *   - "no-host": the page does not run in the desktop host;
 *   - "not-allowed": the capability grants refused the command;
 *   - "unknown-command": the host has no such command;
 *   - "unavailable": what the command needs is not there (a file that can no
 *     longer be read as it was, a service that is missing);
 *   - "failed": the command ran and failed (the text is the host's own);
 *   - "bad-reply": the reply did not have the shape the command promises.
 */
export type HostFailureKind = 'no-host' | 'not-allowed' | 'unknown-command' | 'unavailable' | 'failed' | 'bad-reply';

export type HostResult<T> = { ok: true; value: T } | { ok: false; error: string; kind: HostFailureKind };

type HostFailure = Extract<HostResult<unknown>, { ok: false }>;

/**
 * A failed host call as an exception: `message` is the failure's text. Its
 * name stays "Error", so logs read as they always have ("Error: <text>").
 */
export class HostError extends Error {
  readonly kind: HostFailureKind;
  constructor(failure: HostFailure) {
    super(failure.error);
    this.kind = failure.kind;
  }
}

const NO_HOST: HostFailure = { ok: false, error: 'no desktop host', kind: 'no-host' };

function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

// The code the bridge rejects with ("not_allowed"); "failed" when it gave none.
function reasonCode(reason: unknown): string {
  if (reason && typeof reason === 'object' && typeof (reason as { code?: unknown }).code === 'string') {
    return (reason as { code: string }).code;
  }
  return 'failed';
}

// The kinds callers tell apart; every other code is a plain failure.
function kindOfCode(code: string): HostFailureKind {
  switch (code) {
    case 'not_allowed':
      return 'not-allowed';
    case 'unknown_command':
      return 'unknown-command';
    case 'unavailable':
      return 'unavailable';
    default:
      return 'failed';
  }
}

// The one place a rejection of the bridge becomes what callers see: the text
// is the host's own, unchanged, and the kind follows the host's code.
function failureOf(reason: unknown): HostFailure {
  return { ok: false, error: reasonText(reason), kind: kindOfCode(reasonCode(reason)) };
}

// ---- the bridge ----

/** True when the page runs inside the desktop host. */
export function isHost(): boolean {
  return '__HOST_BRIDGE__' in globalThis;
}

export function getHostBridge(): HostBridge | null {
  const bridge = (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__;
  if (!bridge || typeof (bridge as HostBridge).invoke !== 'function') return null;
  return bridge as HostBridge;
}

// Arguments after the command key: none for commands that take none.
type CallRest<K extends HostCommand> = HostArgs<K> extends undefined
  ? [args?: undefined, options?: InvokeOptions]
  : [args: HostArgs<K>, options?: InvokeOptions];

/** Calls `command` on the given bridge; see `invokeHost`. */
export async function invokeOn<K extends HostCommand>(bridge: HostBridge | null, command: K, ...[args, options]: CallRest<K>): Promise<HostResult<HostValue<K>>> {
  if (!bridge) return NO_HOST;
  let reply: unknown;
  try {
    reply = await (options === undefined ? bridge.invoke(command, args) : bridge.invoke(command, args, options));
  } catch (reason) {
    return failureOf(reason);
  }
  const value = (replyChecks[command] as ReplyCheck<HostValue<K>>)(reply);
  if (value === NOT_VALID) return { ok: false, error: `unexpected reply to ${command}`, kind: 'bad-reply' };
  return { ok: true, value };
}

/** Calls a host command: its checked value, or the failure. Never rejects. */
export function invokeHost<K extends HostCommand>(command: K, ...rest: CallRest<K>): Promise<HostResult<HostValue<K>>> {
  return invokeOn(getHostBridge(), command, ...rest);
}

/** Calls a host command: its checked value; a failure throws a `HostError`. */
export async function callHost<K extends HostCommand>(command: K, ...rest: CallRest<K>): Promise<HostValue<K>> {
  const result = await invokeHost(command, ...rest);
  if (!result.ok) throw new HostError(result);
  return result.value;
}

/** The host's platform ("linux"), read at once; null outside the host. */
export function hostPlatform(): string | null {
  const platform = getHostBridge()?.os?.platform;
  return typeof platform === 'string' ? platform : null;
}

/**
 * The platform name the host reports: the value its OS plugin injects into
 * the page when present, else the answer of the platform command.
 */
export async function hostPlatformName(): Promise<HostResult<string>> {
  const bridge = getHostBridge();
  if (!bridge) return NO_HOST;
  const injected = bridge.os?.platform;
  if (typeof injected === 'string') return { ok: true, value: injected };
  return invokeOn(bridge, 'plugin:os|platform', {});
}

/** Subscribes to a host event; the returned function ends the subscription. */
export function listenHost<T>(event: string, callback: (event: HostEvent<T>) => void): () => void {
  const bridge = getHostBridge();
  if (!bridge?.listen) return () => {};
  const stop = bridge.listen(event, callback as (event: HostEvent) => void);
  return typeof stop === 'function' ? (stop as () => void) : () => {};
}
