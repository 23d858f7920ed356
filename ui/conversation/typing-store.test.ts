import { beforeEach, expect, test } from 'vitest';
import { useTypingStore } from './typing-store';

beforeEach(() => useTypingStore.getState().resetState());

test('typing: an empty list removes the room', () => {
  const t = useTypingStore.getState();
  t.setTyping('!r', ['Alice']);
  expect(useTypingStore.getState().typingByRoom.get('!r')).toEqual(['Alice']);
  t.setTyping('!r', []);
  expect(useTypingStore.getState().typingByRoom.has('!r')).toBe(false);
});
