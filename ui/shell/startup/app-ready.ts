// The main module's readiness. Modules loaded on demand wait for it before
// they are used.

let markReady: () => void = () => {};

export const appReady: Promise<void> = new Promise<void>((resolve) => {
  markReady = resolve;
});

export function announceAppReady(): void {
  markReady();
}
