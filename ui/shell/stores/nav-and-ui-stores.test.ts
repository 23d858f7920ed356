import { beforeEach, describe, expect, test } from 'vitest';
import { useNavStackStore, type NavEntry } from './nav-stack-store';
import { useUiStore } from './ui-store';

const servers: NavEntry = { type: 'servers' };
const channels: NavEntry = { type: 'channels', spaceId: '!space' };
const chat: NavEntry = { type: 'chat', roomId: '!room' };
const thread: NavEntry = { type: 'thread', roomId: '!room', threadRootId: '$root' };

describe('NavStackStore', () => {
  beforeEach(() => useNavStackStore.getState().resetState());

  test.each([
    { name: 'push appends', start: [], act: (s: Nav) => s.push(channels), stack: [servers, channels] },
    { name: 'pop on the initial stack changes nothing', start: [], act: (s: Nav) => s.pop(), stack: [servers] },
    { name: 'pop drops the last entry', start: [channels, chat], act: (s: Nav) => s.pop(), stack: [servers, channels] },
    {
      name: 'popTo keeps the first entry of that type and below',
      start: [channels, chat, thread],
      act: (s: Nav) => s.popTo('chat'),
      stack: [servers, channels, chat],
    },
    {
      name: 'popTo a type not on the stack changes nothing',
      start: [channels, chat],
      act: (s: Nav) => s.popTo('settings'),
      stack: [servers, channels, chat],
    },
    { name: 'reset returns to servers', start: [channels, chat], act: (s: Nav) => s.reset(), stack: [servers] },
  ])('$name', ({ start, act, stack }) => {
    for (const entry of start) useNavStackStore.getState().push(entry);
    act(useNavStackStore.getState());
    const state = useNavStackStore.getState();
    expect(state.stack).toEqual(stack);
    expect(state.current).toEqual(stack[stack.length - 1]);
  });
});

type Nav = ReturnType<typeof useNavStackStore.getState>;

describe('UiStore', () => {
  beforeEach(() => useUiStore.getState().resetState());

  test('closeModal closes the room and space menus but leaves a message menu open', () => {
    const ui = useUiStore.getState();
    ui.openContextMenu('!room', 10, 20);
    ui.openSpaceContextMenu('!space', 1, 2);
    ui.openMessageContextMenu('$event', '!room', 3, 4);
    ui.openModal('leaveRoom');
    useUiStore.getState().closeModal();
    expect(useUiStore.getState()).toMatchObject({
      activeModal: null,
      contextMenu: null,
      spaceContextMenu: null,
      messageContextMenu: { messageId: '$event', roomId: '!room', x: 3, y: 4 },
    });
  });

  test('an unknown modal id is stored as it is', () => {
    useUiStore.getState().openModal('nothingLikeThis');
    expect(useUiStore.getState().activeModal).toBe('nothingLikeThis');
  });
});
