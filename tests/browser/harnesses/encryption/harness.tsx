// The real page, with the verification state and the session client
// reachable from a test, and the sessions tab mounted on request (the
// settings page that holds it is not part of this page yet).
import { createRoot, type Root } from 'react-dom/client';
import { getClient } from '@/session/matrix-client';
import { useRoomStore } from '@/sync/room-store';
import { useMessageStore } from '@/conversation/message-store';
import { useDeviceVerificationStore } from '@/encryption/verification-store';
import { SessionsTab } from '@/encryption/views/sessions-tab';
import '@/shell/main';

function client() {
  const c = getClient();
  if (!c) throw new Error('no session client');
  return c;
}

let tab: { root: Root; el: HTMLElement } | null = null;

const harness = {
  deviceVerified: () => useDeviceVerificationStore.getState().deviceVerified,
  deviceId: () => client().getDeviceId(),
  userId: () => client().getUserId(),
  rooms: () => [...useRoomStore.getState().rooms.keys()],
  selectRoom: (roomId: string | null) => useRoomStore.getState().selectRoom(roomId),
  messages: (roomId: string) =>
    (useMessageStore.getState().messagesByRoom.get(roomId) ?? []).map((m) => ({ body: m.body, failed: m.isDecryptionFailure })),
  send: (roomId: string, body: string) => client().sendTextMessage(roomId, body),
  join: async (roomId: string) => void (await client().joinRoom(roomId)),
  /** The backup key this device holds, as numbers, or null. */
  async storedBackupKey(): Promise<number[] | null> {
    const key = await client().getCrypto()!.getSessionBackupPrivateKey();
    return key ? Array.from(key) : null;
  },
  openSessions() {
    if (tab) return;
    const el = document.createElement('div');
    el.dataset.sessionsHarness = '';
    el.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:40;background:#313338';
    document.body.appendChild(el);
    const root = createRoot(el);
    root.render(<SessionsTab />);
    tab = { root, el };
  },
  closeSessions() {
    tab?.root.unmount();
    tab?.el.remove();
    tab = null;
  },
};

export type EncryptionHarness = typeof harness;
(window as unknown as { __enc: EncryptionHarness }).__enc = harness;
