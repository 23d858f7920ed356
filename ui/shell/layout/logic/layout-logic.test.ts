import { describe, expect, test } from 'vitest';
import { chatEntryFor, threadEntryFor } from './mobile-nav';
import { overlaysAfter, shortcutsFor, type Shortcut } from './shortcuts';

describe('shortcutsFor', () => {
  const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = {}) =>
    shortcutsFor({ key, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, shiftKey: !!mods.shift });

  test.each([
    ['Ctrl+K', press('k', { ctrl: true }), ['quickSwitcher']],
    ['Cmd+K', press('k', { meta: true }), ['quickSwitcher']],
    ['Ctrl+F', press('f', { ctrl: true }), ['globalSearch']],
    ['Ctrl+Shift+M', press('M', { ctrl: true, shift: true }), ['mediaBrowser']],
    ['Ctrl+Shift+K', press('K', { ctrl: true, shift: true }), []],
    ['Ctrl+Shift+F', press('F', { ctrl: true, shift: true }), []],
    ['Ctrl+M', press('m', { ctrl: true }), []],
    ['K alone', press('k'), []],
  ])('%s', (_, found, expected) => {
    expect(found).toEqual(expected);
  });
});

describe('overlaysAfter', () => {
  const none = { quickSwitcher: false, globalSearch: false };
  const switcher = { quickSwitcher: true, globalSearch: false };
  const search = { quickSwitcher: false, globalSearch: true };

  test.each<[string, Shortcut, typeof none, typeof none]>([
    ['the switcher opens', 'quickSwitcher', none, switcher],
    ['the switcher closes', 'quickSwitcher', switcher, none],
    ['the switcher replaces the search', 'quickSwitcher', search, switcher],
    ['the search opens', 'globalSearch', none, search],
    ['the search closes', 'globalSearch', search, none],
    ['the search replaces the switcher', 'globalSearch', switcher, search],
    ['the media browser closes the switcher', 'mediaBrowser', switcher, none],
    ['the media browser closes the search', 'mediaBrowser', search, none],
  ])('%s', (_, shortcut, shown, expected) => {
    expect(overlaysAfter(shortcut, shown)).toEqual(expected);
  });
});

describe('mobile screens that follow the selection', () => {
  const servers = { type: 'servers' } as const;
  const chat = { type: 'chat', roomId: '!a' } as const;

  test.each([
    { name: 'a newly selected room', stack: [servers], roomId: '!a', entry: chat },
    { name: 'the same room again', stack: [servers, chat], roomId: '!a', entry: null },
    { name: 'no room', stack: [servers], roomId: null, entry: null },
  ])('chat entry: $name', ({ stack, roomId, entry }) => {
    expect(chatEntryFor(stack, roomId)).toEqual(entry);
  });

  test.each([
    { name: 'a thread opens', current: chat, roomId: '!a', root: '$t', entry: { type: 'thread', roomId: '!a', threadRootId: '$t' } },
    { name: 'no room selected', current: chat, roomId: null, root: '$t', entry: null },
    { name: 'already on that thread', current: { type: 'thread', roomId: '!a', threadRootId: '$t' } as const, roomId: '!a', root: '$t', entry: null },
  ])('thread entry: $name', ({ current, roomId, root, entry }) => {
    expect(threadEntryFor(current, roomId, root)).toEqual(entry);
  });
});
