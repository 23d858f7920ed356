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

test('a removed step no longer runs', async () => {
  const step = vi.fn(async () => {});
  onBeforeWindowClose(step)();
  await runBeforeWindowClose(100);
  expect(step).not.toHaveBeenCalled();
});
