// @vitest-environment jsdom
import { Profiler } from 'react';
import { expect, test } from 'vitest';
import { act, render } from '@testing-library/react';
import { useMessageStore } from '../message-store';
import { chatMessage } from '../test-support/messages';
import { useMediaBrowserStore } from './media-browser-store';
import MediaBrowserModal from './media-browser-modal';

test('the closed dialog is not drawn again when message lists change, and follows them once open', () => {
  useMessageStore.getState().resetState();
  useMediaBrowserStore.getState().resetState();
  let commits = 0;
  render(
    <Profiler id="media" onRender={() => commits++}>
      <MediaBrowserModal />
    </Profiler>,
  );
  const settled = commits;
  act(() => useMessageStore.getState().setMessages('!r', [chatMessage('$a')]));
  act(() => useMessageStore.getState().prependMessages('!r', [chatMessage('$old')]));
  expect(commits).toBe(settled);

  act(() => useMediaBrowserStore.getState().openMediaBrowser());
  const opened = commits;
  expect(opened).toBeGreaterThan(settled);
  act(() => useMessageStore.getState().setMessages('!r', [chatMessage('$b', { type: 'm.image', url: 'mxc://hs.test/b' })]));
  expect(commits).toBeGreaterThan(opened);
});
