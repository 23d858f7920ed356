// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import { useAuthStore } from '@/session';
import { THUMBS_NAME } from '../../../testing/fixtures/hostile-names';
import { UserPanel } from './user-panel';

afterEach(() => {
  cleanup();
  useAuthStore.setState({ userId: null, displayName: null });
});

const ASTRONAUT = '\u{1F9D1}\u{1F3FE}\u200D\u{1F680}';

test("the user panel draws an emoji sequence of the user's name as one image", () => {
  useAuthStore.setState({ userId: '@bo:hs.test', displayName: `${ASTRONAUT} Bo` });
  const { container } = render(<UserPanel />);
  const name = container.querySelector('[data-panel-name]')!;
  expect([...name.querySelectorAll('img')].map((img) => img.alt)).toEqual([ASTRONAUT]);
  expect(name.textContent).toBe(' Bo');
});

test('a name of 10,000 emoji draws a few images and characters, and its tooltip is cut too', () => {
  useAuthStore.setState({ userId: '@bo:hs.test', displayName: THUMBS_NAME });
  const { container } = render(<UserPanel />);
  const name = container.querySelector('[data-panel-name]')!;
  expect(name.querySelectorAll('img').length).toBeLessThanOrEqual(32);
  expect(name.getAttribute('title')!.length).toBeLessThanOrEqual(300);
});
