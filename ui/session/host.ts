// The page's road to the desktop host: the bridge object that the host puts
// into the page. Its presence marks the desktop build.

export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

export function hostBridge(): HostBridge | null {
  const bridge = (globalThis as { __HOST_BRIDGE__?: HostBridge }).__HOST_BRIDGE__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

export function isDesktopHost(): boolean {
  return hostBridge() !== null;
}

// Calls a host command. The bridge rejects with the host's error text; that
// text becomes the message of the Error thrown here.
export async function hostInvoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw new Error(`${command}: not running in the desktop host`);
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (err) {
    throw err instanceof Error ? err : new Error(typeof err === 'string' ? err : String(err));
  }
}

// Binary values come back from the bridge as Uint8Array; a list of byte
// numbers is accepted as well.
export function bytesFromHost(value: unknown): Uint8Array | null {
  if (value === null || value === undefined) return null;
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value) && value.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) return Uint8Array.from(value);
  throw new Error('host answered with a value that is not bytes');
}

// The app-local data directory (the XDG data directory joined with the
// application identifier), as the host resolves it.
const APP_LOCAL_DATA_DIRECTORY = 'AppLocalData';

export async function resolveAppLocalDataDir(): Promise<string> {
  const dir = await hostInvoke<unknown>('plugin:path|resolve_directory', { directory: APP_LOCAL_DATA_DIRECTORY });
  if (typeof dir !== 'string' || dir.length === 0) throw new Error('host gave no app-local data directory');
  return dir;
}

export async function fileExists(path: string): Promise<boolean> {
  return (await hostInvoke<unknown>('plugin:fs|exists', { path })) === true;
}

export async function removeFile(path: string): Promise<void> {
  await hostInvoke('plugin:fs|remove', { path });
}

export async function openUrl(url: string): Promise<void> {
  await hostInvoke('plugin:opener|open_url', { url });
}
