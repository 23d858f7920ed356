// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { provideLandingPage } from '../slots/landing';
import type { SessionSlot } from '../slots/session';
import { announceAppReady } from '../startup/app-ready';
import { AppRoutes } from './app-routes';
import { AUTH_KEY, restoreSignInRecord, sessionStandIn, provideSwitchableSession } from './test-support/session-stand-in';

const standInSession = provideSwitchableSession();
const loadLanding = async () => ({ default: () => <h1 data-page="landing">Landing</h1> });
provideLandingPage(loadLanding);

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderAt(path: string, host: boolean) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoutes host={host} />
      <Where />
    </MemoryRouter>,
  );
}

const path = () => screen.getByTestId('path').textContent;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  announceAppReady();
});
afterEach(() => {
  cleanup();
  standInSession(sessionStandIn);
  vi.restoreAllMocks();
});

describe('routes with the persisted sign-in flag', () => {
  test.each([
    { name: 'a corrupt record counts as signed out (host)', record: '{"state": {"isLoggedIn": tr', host: true, start: '/', end: '/login' },
    { name: 'signed out in the host', record: null, host: true, start: '/', end: '/login' },
    { name: 'signed out in a browser, /app', record: null, host: false, start: '/app', end: '/' },
    { name: 'signed in', record: '{"state": {"isLoggedIn": true}, "version": 0}', host: false, start: '/', end: '/app' },
    { name: 'signed in, /login', record: '{"state": {"isLoggedIn": true}, "version": 0}', host: true, start: '/login', end: '/app' },
  ])('$name: $start → $end', async ({ record, host, start, end }) => {
    if (record !== null) localStorage.setItem(AUTH_KEY, record);
    restoreSignInRecord();
    renderAt(start, host);
    expect(path()).toBe(end);
  });

  test('a browser visitor at "/" gets the landing page, loaded on demand', async () => {
    restoreSignInRecord();
    const { container } = renderAt('/', false);
    expect(await screen.findByRole('heading')).toBeTruthy();
    expect(container.querySelector('[data-page="landing"]')).not.toBeNull();
  });

  test('any other path renders nothing', () => {
    restoreSignInRecord();
    const { container } = renderAt('/settings', false);
    expect(container.textContent).toBe('/settings');
  });
});

describe('hydration gate', () => {
  function slot(overrides: Partial<SessionSlot>): SessionSlot {
    return {
      ...sessionStandIn,
      LoginPage: () => <p>login</p>,
      MainPage: () => <p>main</p>,
      ...overrides,
    };
  }

  test('renders nothing until the auth store is restored, then routes', () => {
    let done = false;
    const listeners = new Set<() => void>();
    standInSession(
      slot({
        hydration: {
          hasHydrated: () => done,
          onFinishHydration: (l) => {
            listeners.add(l);
            return () => listeners.delete(l);
          },
        },
        useIsLoggedIn: () => false,
      }),
    );
    const { container } = renderAt('/login', true);
    expect(container.textContent).toBe('/login');
    act(() => {
      done = true;
      for (const l of listeners) l();
    });
    expect(screen.getByText('login')).toBeTruthy();
    expect(listeners.size).toBe(0);
  });

  test('a session client alone counts as signed in', () => {
    standInSession(slot({ hydration: null, useIsLoggedIn: () => false, useHasClient: () => true }));
    renderAt('/', true);
    expect(path()).toBe('/app');
    expect(screen.getByText('main')).toBeTruthy();
  });
});
