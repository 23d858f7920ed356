// @vitest-environment jsdom
import { afterEach, beforeAll, expect, test } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { useMemberStore } from '@/navigation/member-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { MembersTab } from './members-tab';

beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
});

afterEach(() => {
  cleanup();
  useMemberStore.getState().resetState();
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
