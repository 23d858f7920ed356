import { vi } from 'vitest';

/** Stubs in a `localStorage` held in the returned map (undone by `vi.unstubAllGlobals`). */
export function stubLocalStorage(): Map<string, string> {
  const storage = new Map<string, string>();
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, v),
    removeItem: (k: string) => void storage.delete(k),
  });
  return storage;
}
