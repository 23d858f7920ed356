// The page's one road to the desktop host. The host injects `__HOST_BRIDGE__`
// into the pages it serves; in a plain browser it is absent and every call
// here answers with an error result instead of throwing.
//
// All knowledge of the wire (command keys, argument shapes, what a reply must
// look like) stays in this file.
//
// invoke(command, args, options) → a promise of the JSON result; on failure it
// rejects with the error text (a string). Binary values (Uint8Array,
// ArrayBuffer) may be the arguments themselves or sit anywhere inside them;
// binary results arrive as Uint8Array. Plugin commands are named
// "plugin:NAME|COMMAND"; options.headers carries request headers such as the
// URL-encoded "path" of "plugin:fs|write_file".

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

export interface HostBridge {
  invoke<T = unknown>(command: string, args?: unknown, options?: InvokeOptions): Promise<T>;
  // Host-to-page events; returns the function that stops listening.
  listen<T = unknown>(event: string, callback: (event: HostEvent<T>) => void): unknown;
  /** Values the host's OS plugin puts into the page. */
  readonly os?: Partial<HostOsInfo>;
}

export type HostResult<T> = { ok: true; value: T } | { ok: false; error: string };

interface WindowArgs {
  label: string;
}

// Command key → arguments and the checked shape of the reply.
export interface HostCommands {
  'plugin:window|set_decorations': { args: WindowArgs & { value: boolean }; result: null };
  'plugin:window|minimize': { args: WindowArgs; result: null };
  'plugin:window|toggle_maximize': { args: WindowArgs; result: null };
  'plugin:window|close': { args: WindowArgs; result: null };
  'plugin:window|start_dragging': { args: WindowArgs; result: null };
  'plugin:os|platform': { args: Record<string, never>; result: string };
  'plugin:app|version': { args: Record<string, never>; result: string };
}

export type HostCommand = keyof HostCommands;

type ReplyCheck<T> = (reply: unknown) => T | undefined;

const nothing: ReplyCheck<null> = () => null;
const text: ReplyCheck<string> = (reply) => (typeof reply === 'string' ? reply : undefined);

const replyChecks: { [K in HostCommand]: ReplyCheck<HostCommands[K]['result']> } = {
  'plugin:window|set_decorations': nothing,
  'plugin:window|minimize': nothing,
  'plugin:window|toggle_maximize': nothing,
  'plugin:window|close': nothing,
  'plugin:window|start_dragging': nothing,
  'plugin:os|platform': text,
  'plugin:app|version': text,
};

/** True when the page runs inside the desktop host. */
export function isHost(): boolean {
  return '__HOST_BRIDGE__' in globalThis;
}

export function getHostBridge(): HostBridge | null {
  const bridge = (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__;
  if (!bridge || typeof (bridge as HostBridge).invoke !== 'function') return null;
  return bridge as HostBridge;
}
const hostBridge = getHostBridge;

/** The raw call: rejects with the error text, or with "no host" outside the desktop host. */
export function invoke<T = unknown>(command: string, args?: unknown, options?: InvokeOptions): Promise<T> {
  const bridge = getHostBridge();
  if (!bridge) return Promise.reject('no host');
  return bridge.invoke<T>(command, args, options);
}

/** The host's platform ("linux"), read at once; null outside the host. */
export function hostPlatform(): string | null {
  const platform = getHostBridge()?.os?.platform;
  return typeof platform === 'string' ? platform : null;
}

function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

export async function invokeHost<K extends HostCommand>(
  command: K,
  args: HostCommands[K]['args'],
): Promise<HostResult<HostCommands[K]['result']>> {
  const bridge = hostBridge();
  if (!bridge) return { ok: false, error: 'no desktop host' };
  let reply: unknown;
  try {
    reply = await bridge.invoke(command, args);
  } catch (reason) {
    return { ok: false, error: reasonText(reason) };
  }
  const value = replyChecks[command](reply);
  if (value === undefined) return { ok: false, error: `unexpected reply to ${command}` };
  return { ok: true, value: value as HostCommands[K]['result'] };
}

/**
 * The platform name the host reports: the value its OS plugin injects into
 * the page when present, else the answer of the platform command.
 */
export async function hostPlatformName(): Promise<HostResult<string>> {
  const bridge = hostBridge();
  if (!bridge) return { ok: false, error: 'no desktop host' };
  const injected = bridge.os?.platform;
  if (typeof injected === 'string') return { ok: true, value: injected };
  return invokeHost('plugin:os|platform', {});
}

/** Subscribes to a host event; the returned function ends the subscription. */
export function listenHost<T>(event: string, callback: (event: HostEvent<T>) => void): () => void {
  const bridge = hostBridge();
  if (!bridge) return () => {};
  const stop = bridge.listen<T>(event, callback);
  return typeof stop === 'function' ? (stop as () => void) : () => {};
}
