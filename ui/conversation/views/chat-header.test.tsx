// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import { HEART_CHAIN_ROOM_NAME, SKIN_TONE_ROOM_NAME, THUMBS_NAME } from '../../../testing/fixtures/hostile-names';
import { ChatHeader } from './chat-header';

afterEach(cleanup);

test.each([
  ['a blank and 15,000 skin tones', SKIN_TONE_ROOM_NAME],
  ['an emoji joined to 10,000 hearts', HEART_CHAIN_ROOM_NAME],
  ['10,000 thumbs-up', THUMBS_NAME],
])('a room named with %s draws a few images and characters in the header', (_name, name) => {
  const { container } = render(<ChatHeader name={name} topic={null} isDm={false} roomId="!r:hs.test" />);
  const shown = container.querySelector('[data-room-name]')!;
  expect(shown.querySelectorAll('img').length).toBeLessThanOrEqual(32);
  expect(shown.textContent!.length).toBeLessThanOrEqual(300);
});

test('an emoji sequence in the room name is one image', () => {
  const { container } = render(<ChatHeader name={'launch \u{1F9D1}\u{1F3FE}\u200D\u{1F680}'} topic={null} isDm={false} roomId="!r:hs.test" />);
  const shown = container.querySelector('[data-room-name]')!;
  expect([...shown.querySelectorAll('img')].map((img) => img.alt)).toEqual(['\u{1F9D1}\u{1F3FE}\u200D\u{1F680}']);
  expect(shown.textContent).toBe('launch ');
});
