// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { provideRoomStoreLink } from '@/sync';
import { roomsLink } from '@/shell/slots/rooms';
import { registeredSignOutStep } from '@/session';
import { useMessageStore } from './message-store';
import { chatMessage } from './test-support/messages';
import './register';

test('the layouts see and close the open thread of MessageStore; sign-out empties the store', () => {
  provideRoomStoreLink();
  const { result } = renderHook(() => roomsLink().useActiveThreadId());
  expect(result.current).toBeNull();
  act(() => useMessageStore.getState().openThread('!r', '$root'));
  expect(result.current).toBe('$root');
  act(() => roomsLink().closeThread());
  expect(result.current).toBeNull();

  useMessageStore.getState().setMessages('!r', [chatMessage('$a')]);
  registeredSignOutStep('MessageStore')!();
  expect(useMessageStore.getState().messagesByRoom.size).toBe(0);
});
