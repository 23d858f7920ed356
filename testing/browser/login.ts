import type { Page } from 'playwright-core';
import type { StartedHomeserver } from '../homeserver/index';

export interface TestUser {
  name: string;
  userId: string;
  password: string;
}

let users = 0;

/** A new account on the test homeserver. */
export function newUser(hs: StartedHomeserver): TestUser {
  const name = `user${++users}`;
  const u = hs.seed.user({ username: name, password: 'Correct-horse-1' });
  return { name, userId: u.userId, password: u.password };
}

/** Fills the login page's form and submits it. */
export async function signIn(page: Page, homeserverUrl: string, user: Pick<TestUser, 'name' | 'password'>): Promise<void> {
  await page.fill('input[name="homeserver"]', homeserverUrl);
  await page.fill('input[name="username"]', user.name);
  await page.fill('input[name="password"]', user.password);
  await page.click('button[type="submit"]');
}

/** The first sync of a fresh session can take a while on a loaded machine. */
export const SIGNED_IN_TIMEOUT = { timeout: 20_000 };
