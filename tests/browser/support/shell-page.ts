import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { build } from 'vite';
import { repoRoot } from './browser';

// A stand-in for the desktop host's bridge on Linux: it answers the platform
// query and records every invoke call in `window.__hostCalls`.
export const LINUX_HOST_BRIDGE = `
  window.__hostCalls = [];
  window.__HOST_BRIDGE__ = {
    invoke(command, args) {
      window.__hostCalls.push({ command, args });
      return Promise.resolve(command === 'plugin:os|platform' ? 'linux' : null);
    },
    listen() { return () => {}; },
  };
`;

export interface HostCall {
  command: string;
  args: unknown;
}

export function hostCalls(page: Page): Promise<HostCall[]> {
  return page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls);
}

/** Local-storage records to start a page with (set before any script runs). */
export async function seedStorage(context: BrowserContext, records: Record<string, unknown>): Promise<void> {
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
  }, records);
}

export const SIGNED_IN = { 'vexlorin-auth': { state: { isLoggedIn: true }, version: 0 } };
export const ONBOARDED = { 'vexlorin-settings': { state: { onboardingCompleted: true }, version: 0 } };

export async function waitForBoot(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
}

/** Builds the test harness page (the real page plus test additions) into a temporary directory. */
export async function buildHarness(): Promise<{ dir: string; remove(): void }> {
  const dir = mkdtempSync(join(tmpdir(), 'vexlorin-harness-'));
  await build({
    configFile: join(repoRoot, 'vite.config.ts'),
    root: join(repoRoot, 'tests/browser/fixtures/shell-harness'),
    logLevel: 'warn',
    build: { outDir: dir, emptyOutDir: true },
  });
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
