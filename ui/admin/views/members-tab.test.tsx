// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useMemberStore } from '@/sync';
import { startLocalisation } from '@/shell/i18n/start-localisation';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { MembersTab } from './members-tab';

const session = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
}));

beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
});

afterEach(() => {
  cleanup();
  useMemberStore.getState().resetState();
  session.client = null;
});

test('a room of 10,000 members draws only the rows in view, in level order, and follows the scroll', () => {
  const members = Array.from({ length: 10_000 }, (_, i) => ({
    userId: `@u${i}:x`,
    displayName: `user ${String(i).padStart(5, '0')}`,
    avatarUrl: null,
    mxcAvatarUrl: null,
    membership: 'join',
    powerLevel: i === 9_999 ? 100 : 0,
  }));
  useMemberStore.getState().setMembers('!r:x', members);
  const { container } = render(<MembersTab roomId="!r:x" userId="@me:x" variant="room" />);
  const rows = () => [...container.querySelectorAll('[data-admin-member]')].map((r) => r.getAttribute('data-admin-member'));
  expect(container.querySelector('[data-members-count]')!.textContent).toBe('10000 members');
  expect(rows().length).toBeLessThan(20);
  expect(rows()[0]).toBe('@u9999:x');
  expect(rows()[1]).toBe('@u0:x');
  const scroller = container.querySelector('[data-members-scroller]')!;
  scroller.scrollTop = 52 * 5_000;
  fireEvent.scroll(scroller);
  expect(rows().length).toBeLessThan(20);
  expect(rows()).toContain('@u4999:x');
  // Without a client the user may act on nobody.
  expect(container.querySelector('[data-member-kick]')).toBeNull();
});

describe('acting on members', () => {
  const ROOM = '!r:x';
  const ME = '@me:x';
  const [ANN, BOB] = ['@ann:x', '@bob:x'];
  let powerLevels: Record<string, unknown>;
  let calls: { op: string; args: unknown[]; done(): void; fail(e: Error): void }[];

  const pending = (op: string) =>
    vi.fn((...args: unknown[]) => new Promise<void>((done, fail) => calls.push({ op, args, done: () => done(), fail })));

  beforeEach(() => {
    calls = [];
    powerLevels = {};
    session.client = {
      getRoom: (id: string) => (id === ROOM ? { currentState: { getStateEvents: () => ({ getContent: () => powerLevels }) } } : null),
      getUserId: () => ME,
      kick: pending('kick'),
      ban: pending('ban'),
      on: () => {},
      off: () => {},
    };
    const member = (userId: string, name: string, powerLevel = 0) => ({
      userId,
      displayName: name,
      avatarUrl: null,
      mxcAvatarUrl: null,
      membership: 'join',
      powerLevel,
    });
    useMemberStore.getState().setMembers(ROOM, [member(ME, 'me', 25), member(ANN, 'ann'), member(BOB, 'bob')]);
  });

  const mount = () => render(<MembersTab roomId={ROOM} userId={ME} variant="room" />);
  const row = (c: HTMLElement, id: string) => c.querySelector(`[data-admin-member="${id}"]`)!;

  test.each([
    ['the defaults of 50 keep a moderator from both', { users: { [ME]: 25 } }, [false, false]],
    ['kick at 25, ban at the default', { users: { [ME]: 25 }, kick: 25 }, [true, false]],
    ['kick and ban at 25', { users: { [ME]: 25 }, kick: 25, ban: 25, redact: 25 }, [true, true]],
    ['an admin at the defaults', { users: { [ME]: 50 } }, [true, true]],
    ['levels that are not integers count as absent', { users: { [ME]: 25 }, kick: '0', ban: 1.5 }, [false, false]],
    ['thresholds above the user', { users: { [ME]: 50 }, kick: 75, ban: 100 }, [false, false]],
  ])('%s', (_name, content, [kick, ban]) => {
    powerLevels = content;
    const { container } = mount();
    expect(!!row(container, ANN).querySelector('[data-member-kick]')).toBe(kick);
    expect(!!row(container, ANN).querySelector('[data-member-ban]')).toBe(ban);
    expect(row(container, ME).querySelector('[data-member-kick], [data-member-ban]')).toBeNull();
  });

  test.each(['kick', 'ban'] as const)('%s asks first; cancel sends nothing, confirm sends no reason', async (op) => {
    powerLevels = { users: { [ME]: 50 } };
    const { container } = mount();
    fireEvent.click(row(container, ANN).querySelector(`[data-member-${op}]`)!);
    expect(calls).toEqual([]);
    expect(row(container, ANN).querySelector('[data-member-confirm]')!.textContent).toContain('Are you sure?');
    fireEvent.click(row(container, ANN).querySelector('[data-member-cancel]')!);
    expect(row(container, ANN).querySelector('[data-member-confirm]')).toBeNull();
    expect(calls).toEqual([]);

    fireEvent.click(row(container, ANN).querySelector(`[data-member-${op}]`)!);
    fireEvent.click(row(container, ANN).querySelector('[data-member-confirm] button[data-member-confirm-yes]')!);
    expect(calls.map((c) => [c.op, c.args])).toEqual([[op, [ROOM, ANN]]]);
    await act(async () => calls[0].done());
    expect(row(container, ANN).querySelector('[data-member-busy]')).toBeNull();
  });

  test('each member has its own busy mark while actions run side by side', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    powerLevels = { users: { [ME]: 50 } };
    const { container } = mount();
    const start = (id: string, op: 'kick' | 'ban') => {
      fireEvent.click(row(container, id).querySelector(`[data-member-${op}]`)!);
      fireEvent.click(row(container, id).querySelector('[data-member-confirm-yes]')!);
    };
    const busy = () => [ANN, BOB].filter((id) => row(container, id).querySelector('[data-member-busy]'));
    start(ANN, 'kick');
    start(BOB, 'ban');
    expect(busy()).toEqual([ANN, BOB]);
    await act(async () => calls[1].done());
    expect(busy()).toEqual([ANN]);
    await act(async () => calls[0].fail(new Error('refused')));
    expect(busy()).toEqual([]);
    expect(container.querySelector('[data-members-error]')!.textContent).toBe('refused');
  });
});
