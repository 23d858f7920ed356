// Plugs the composer into the page: its targets and drafts, the offline queue
// and the live-location shares into start-up and sign-out, and the queue's
// flush after the session's first sync pass. Imported by the main module
// before start-up runs.
import { registerSessionStore, registerSignOutCall } from '@/session';
import { registerStore } from '@/shell/startup/store-order';
import { emptyOfflineQueue, flushAfterFirstSync, installOnlineListeners, removeOnlineListeners, useOfflineQueueStore } from './offline-queue-store';
import { useLiveLocationStore } from './live-location-store';
import { useComposerStore } from './composer-store';
import { forgetThreadDrafts } from './thread-drafts';
import { useRoomStore } from '@/sync';
import { routeDroppedFiles } from './dropped-files';

registerStore('ComposerStore', { create: () => void useComposerStore.getState() });
registerStore('OfflineQueueStore', {
  create: () => void useOfflineQueueStore.getState(),
  afterCreate: installOnlineListeners,
});
registerStore('LiveLocationStore', { create: () => void useLiveLocationStore.getState() });

// Files dropped from the desktop go to the composer they land on, also when
// none is open (they are let go of at once then).
routeDroppedFiles();

registerSignOutCall('removeOnlineListeners', removeOnlineListeners);
registerSignOutCall('emptyOfflineQueue', emptyOfflineQueue);
registerSignOutCall('forgetThreadDrafts', forgetThreadDrafts);
registerSessionStore('ComposerStore', () => useComposerStore.getState().resetState());
registerSessionStore('LiveLocationStore', () => useLiveLocationStore.getState().resetState());

// Items restored at start are sent once the session has synced, when the
// window is online already (no "online" event would come for them).
useRoomStore.subscribe((s, prev) => {
  if (s.syncState === 'PREPARED' && prev.syncState !== 'PREPARED') flushAfterFirstSync();
});
