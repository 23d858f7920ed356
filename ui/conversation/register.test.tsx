// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { provideRoomStoreLink } from '@/sync';
import { roomsLink } from '@/shell/slots/rooms';
import { registeredSignOutStep } from '@/session';
import { useMessageStore } from './message-store';
import './register';

test('the layouts see and close the open thread of MessageStore; sign-out empties the store', () => {
  provideRoomStoreLink();
  const { result } = renderHook(() => roomsLink().useActiveThreadId());
  expect(result.current).toBeNull();
  act(() => useMessageStore.getState().openThread('!r', '$root'));
  expect(result.current).toBe('$root');
  act(() => roomsLink().closeThread());
  expect(result.current).toBeNull();

  useMessageStore.getState().setDraft('!r', 'draft');
  registeredSignOutStep('MessageStore')!();
  expect(useMessageStore.getState().drafts.size).toBe(0);
});
