import { expect, test } from 'vitest';
import { createStoresInOrder, registerStore } from './store-order';

test('stores are created in module order, each hook right after its store', () => {
  const log: string[] = [];
  // Registered out of order on purpose.
  registerStore('ChannelOrderStore', { create: () => log.push('ChannelOrderStore') });
  registerStore('OfflineQueueStore', {
    create: () => log.push('OfflineQueueStore'),
    afterCreate: () => log.push('online/offline listeners'),
  });
  registerStore('RoomStore', { create: () => log.push('RoomStore') });
  registerStore('BridgeStore', { create: () => log.push('BridgeStore') });
  registerStore('AuthStore', { create: () => log.push('AuthStore') });
  // A second registration is a wiring fault, whatever the import order.
  expect(() => registerStore('RoomStore', { create: () => log.push('second RoomStore') })).toThrow('store "RoomStore" is registered twice');

  const created = createStoresInOrder({ AuthStore: () => log.push('window controls') });

  expect(log).toEqual([
    'RoomStore',
    'OfflineQueueStore',
    'online/offline listeners',
    'BridgeStore',
    'AuthStore',
    'window controls',
    'ChannelOrderStore',
  ]);
  expect(created).toEqual(['RoomStore', 'OfflineQueueStore', 'BridgeStore', 'AuthStore', 'ChannelOrderStore']);
});
