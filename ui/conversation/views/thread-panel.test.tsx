// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, expect, test } from 'vitest';
import { useMessageStore } from '../message-store';
import { chatMessage } from '../test-support/messages';
import { ThreadPanel } from './thread-panel';

beforeAll(() => {
  // jsdom lays nothing out and has no scrolling.
  Element.prototype.scrollIntoView = () => {};
});
afterEach(() => {
  cleanup();
  useMessageStore.getState().resetState();
});

test("the header shows the avatar of the thread root's sender, not the user's own reply", () => {
  const store = useMessageStore.getState();
  store.setThreadMessages('$root', [
    chatMessage('$root', { senderId: '@bob:hs.test', senderName: 'Bob' }),
    chatMessage('$mine', { senderId: '@me:hs.test', senderName: 'Me', threadRootId: '$root' }),
  ]);
  store.openThread('!r', '$root');
  const { container } = render(<ThreadPanel />);
  const header = container.querySelector('[data-thread-panel] > div')!;
  expect([...header.querySelectorAll('[data-thread-avatar]')].map((a) => a.getAttribute('data-thread-avatar'))).toEqual(['@bob:hs.test']);
});
