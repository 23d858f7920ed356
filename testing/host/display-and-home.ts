import { afterAll, beforeAll } from 'vitest';
import { makeHome, type HostHome } from './host';
import { startXvfb, type Xvfb } from './xvfb';

// A private X display and a throwaway HOME for the tests of one file (or
// describe block), handed to `assign` once they exist and removed after.
export function useDisplayAndHome(assign: (xvfb: Xvfb, home: HostHome) => void): void {
  let xvfb: Xvfb | undefined;
  let home: HostHome | undefined;
  beforeAll(async () => {
    xvfb = await startXvfb();
    home = makeHome();
    assign(xvfb, home);
  });
  afterAll(async () => {
    await xvfb?.stop();
    home?.remove();
  });
}
