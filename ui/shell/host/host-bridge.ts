// The page's one road to the desktop host. The host injects `__HOST_BRIDGE__`
// into the pages it serves; in a plain browser it is absent and every call
// here answers with an error result instead of throwing.
//
// All knowledge of the wire (command keys, argument shapes, what a reply must
// look like) stays in this file.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface HostBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, callback: (event: HostEvent) => void): unknown;
  /** Values the host's OS plugin puts into the page, when it does. */
  os?: { platform?: unknown };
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

function hostBridge(): HostBridge | null {
  const bridge = (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__;
  if (!bridge || typeof (bridge as HostBridge).invoke !== 'function') return null;
  return bridge as HostBridge;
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
  const stop = bridge.listen(event, callback as (event: HostEvent) => void);
  return typeof stop === 'function' ? (stop as () => void) : () => {};
}
