// The page's side of the desktop host: the `__HOST_BRIDGE__` object that the
// host injects into the pages it serves. Outside the host it is absent.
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
  listen<T = unknown>(event: string, callback: (event: HostEvent<T>) => void): () => void;
  readonly os?: HostOsInfo;
}

export function getHostBridge(): HostBridge | null {
  const bridge = (globalThis as { __HOST_BRIDGE__?: HostBridge }).__HOST_BRIDGE__;
  return bridge ?? null;
}

export function isHost(): boolean {
  return getHostBridge() !== null;
}

// Rejects with "no host" outside the desktop host.
export function invoke<T = unknown>(command: string, args?: unknown, options?: InvokeOptions): Promise<T> {
  const bridge = getHostBridge();
  if (!bridge) return Promise.reject('no host');
  return bridge.invoke<T>(command, args, options);
}

// The host's platform ("linux"), read at once; null outside the host.
export function hostPlatform(): string | null {
  return getHostBridge()?.os?.platform ?? null;
}
