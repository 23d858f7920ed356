import { afterEach, expect, test, vi } from 'vitest';
import { onBeforeWindowClose, runBeforeWindowClose } from './window-handle';

const removals: (() => void)[] = [];
afterEach(() => {
  removals.splice(0).forEach((remove) => remove());
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test('the steps before closing run together; a failing one is logged and the others still finish', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  const done: string[] = [];
  removals.push(
    onBeforeWindowClose(async () => {
      await new Promise((r) => setTimeout(r, 20));
      done.push('slow');
    }),
    onBeforeWindowClose(() => Promise.reject(new Error('offline'))),
    onBeforeWindowClose(async () => {
      done.push('quick');
    }),
  );
  await runBeforeWindowClose(1_000);
  expect(done.sort()).toEqual(['quick', 'slow']);
  expect(warn).toHaveBeenCalledWith('[platform] A step before closing the window failed:', expect.any(Error));
});

test('closing waits for a hanging step only up to the bound', async () => {
  vi.useFakeTimers();
  removals.push(onBeforeWindowClose(() => new Promise<void>(() => {})));
  let closed = false;
  void runBeforeWindowClose(3_000).then(() => (closed = true));
  await vi.advanceTimersByTimeAsync(2_999);
  expect(closed).toBe(false);
  await vi.advanceTimersByTimeAsync(1);
  expect(closed).toBe(true);
});

test('a close asked for again while the steps run joins them: each step runs once', async () => {
  let finish!: () => void;
  const step = vi.fn(() => new Promise<void>((r) => (finish = r)));
  removals.push(onBeforeWindowClose(step));
  const first = runBeforeWindowClose(1_000);
  const second = runBeforeWindowClose(1_000);
  expect(second).toBe(first);
  finish();
  await Promise.all([first, second]);
  expect(step).toHaveBeenCalledTimes(1);
});

test('a removed step no longer runs', async () => {
  const step = vi.fn(async () => {});
  onBeforeWindowClose(step)();
  await runBeforeWindowClose(100);
  expect(step).not.toHaveBeenCalled();
});

test('the window manager asking to close runs the steps first, then closes the window', async () => {
  const listeners = new Map<string, () => void>();
  const invoke = vi.fn(async (_cmd: string, _args?: unknown) => null);
  (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__ = {
    invoke,
    listen: (event: string, fn: () => void) => {
      listeners.set(event, fn);
      return () => listeners.delete(event);
    },
  };
  try {
    const { loadWindowHandle, CLOSE_REQUESTED_EVENT } = await import('./window-handle');
    await loadWindowHandle();
    let finish!: () => void;
    removals.push(onBeforeWindowClose(() => new Promise<void>((r) => (finish = r))));
    listeners.get(CLOSE_REQUESTED_EVENT)!();
    await vi.waitFor(() => expect(finish).toBeTypeOf('function'));
    expect(invoke.mock.calls.map((c) => c[0])).not.toContain('plugin:window|close');
    finish();
    await vi.waitFor(() => expect(invoke.mock.calls.map((c) => c[0])).toContain('plugin:window|close'));
    expect(invoke).toHaveBeenCalledWith('plugin:window|close', { label: 'main' });
  } finally {
    delete (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__;
  }
});
