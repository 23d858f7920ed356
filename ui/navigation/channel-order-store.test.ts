// @vitest-environment jsdom
import { beforeEach, expect, test, vi } from 'vitest';
import { CHANNEL_ORDER_KEY, useChannelOrderStore } from './channel-order-store';

beforeEach(() => {
  localStorage.clear();
  useChannelOrderStore.setState({ orderBySpace: {} });
});

test('reorderChannel starts from the shown list when nothing is stored, and the record is written', () => {
  const s = useChannelOrderStore.getState();
  s.reorderChannel('!s', 'text', 'a', 2, ['a', 'b', 'c']);
  expect(useChannelOrderStore.getState().getOrder('!s', 'text')).toEqual(['b', 'c', 'a']);
  expect(useChannelOrderStore.getState().getOrder('!s', 'voice')).toEqual([]);
  expect(JSON.parse(localStorage.getItem(CHANNEL_ORDER_KEY)!)).toEqual({
    state: { orderBySpace: { '!s': { text: ['b', 'c', 'a'], voice: [] } } },
    version: 0,
  });
});

test('a damaged record counts as empty', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  for (const text of [
    '{not json',
    JSON.stringify({ state: { orderBySpace: 'x' }, version: 0 }),
    JSON.stringify({ state: { orderBySpace: { '!s': { text: 7 } } }, version: 0 }),
  ]) {
    localStorage.setItem(CHANNEL_ORDER_KEY, text);
    await useChannelOrderStore.persist.rehydrate();
    expect(useChannelOrderStore.getState().getOrder('!s', 'text')).toEqual([]);
  }
});
