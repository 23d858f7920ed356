import type { BrowserContext, Page } from 'playwright-core';

/** Local-storage records to start a page with (set before any script runs, once per context). */
export async function seedStorage(context: BrowserContext, records: Record<string, unknown>): Promise<void> {
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
  }, records);
}

/** Settings of a user who has been through the first-run wizard. */
export const ONBOARDED = { 'vexlorin-settings': { state: { onboardingCompleted: true }, version: 0 } };

export async function waitForBoot(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
}
