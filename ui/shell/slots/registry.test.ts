import { expect, test } from 'vitest';
import { Registry, Slot } from './registry';

test('a name is registered once; a second registration throws and keeps the first', () => {
  const stores = new Registry<string, number>('store');
  stores.register('RoomStore', 1);
  expect(() => stores.register('RoomStore', 2)).toThrow('store "RoomStore" is registered twice');
  expect(() => stores.replaceStandIn('RoomStore', 2)).toThrow('store "RoomStore" is registered twice');
  expect(stores.get('RoomStore')).toBe(1);
});

test('a stand-in is replaced only explicitly, whichever side registers first', () => {
  const standInFirst = new Registry<string, string>('link');
  standInFirst.registerStandIn('syncState', 'stand-in');
  expect(() => standInFirst.register('syncState', 'real')).toThrow('link "syncState" has a stand-in: its owner registers with replaceStandIn');
  standInFirst.replaceStandIn('syncState', 'real');
  expect(standInFirst.get('syncState')).toBe('real');

  const ownerFirst = new Registry<string, string>('link');
  ownerFirst.replaceStandIn('syncState', 'real');
  ownerFirst.registerStandIn('syncState', 'stand-in');
  expect(ownerFirst.get('syncState')).toBe('real');
});

test('a slot is filled once', () => {
  const slot = new Slot<string>('session');
  expect(slot.get()).toBeUndefined();
  slot.provide('a');
  expect(() => slot.provide('b')).toThrow('slot "session" is registered twice');
  expect(slot.get()).toBe('a');
});
