// The real page, with the verification state and the session client
// reachable from a test, and the sessions tab mounted on request (the
// settings page that holds it is not part of this page yet).
import type { ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { getClient } from '@/session/matrix-client';
import { useRoomStore } from '@/sync/room-store';
import { useMessageStore } from '@/conversation/message-store';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { useDeviceVerificationStore } from '@/encryption/verification-store';
import { SessionsTab } from '@/encryption/views/sessions-tab';
import { QrScanner } from '@/encryption/qr/qr-scanner';
import '@/app/main';

function client() {
  const c = getClient();
  if (!c) throw new Error('no session client');
  return c;
}

let tab: { root: Root; el: HTMLElement } | null = null;
let scanner: { root: Root; el: HTMLElement } | null = null;

function mount(node: ReactNode): { root: Root; el: HTMLElement } {
  const el = document.createElement('div');
  el.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:40;background:#313338';
  document.body.appendChild(el);
  const root = createRoot(el);
  root.render(node);
  return { root, el };
}

const harness = {
  deviceVerified: () => useDeviceVerificationStore.getState().deviceVerified,
  deviceId: () => client().getDeviceId(),
  /** The master key this device holds the private part of and trusts, or null. */
  ownMasterKey: () => client().getCrypto()!.getCrossSigningKeyId(),
  /** Whether this device holds a private master key at all. */
  holdsPrivateMasterKey: async () => (await client().getCrypto()!.getCrossSigningStatus()).privateKeysCachedLocally.masterKey,
  userId: () => client().getUserId(),
  accessToken: () => client().getAccessToken(),
  /** Whether this device's crypto knows a device of a user (asking the server when it does not). */
  knowsDevice: async (userId: string, deviceId: string) =>
    (await client().getCrypto()!.getUserDeviceInfo([userId], true)).get(userId)?.has(deviceId) ?? false,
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
  setTheme: (theme: string) => useSettingsStore.getState().setTheme(theme),
  /** In place of the camera: a canvas stream showing the images in turn (or a refusal with the error's name). */
  fakeCamera(images: string | string[] | { refuse: string }) {
    navigator.mediaDevices.getUserMedia = async () => {
      if (!Array.isArray(images) && typeof images !== 'string') throw new DOMException('refused', images.refuse);
      const loaded = await Promise.all(
        [images].flat().map(async (src) => {
          const img = new Image();
          img.src = src;
          await img.decode();
          return img;
        }),
      );
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 480;
      const ctx = canvas.getContext('2d')!;
      let frame = 0;
      const draw = () => {
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(0, 0, 480, 480);
        ctx.drawImage(loaded[frame++ % loaded.length], 40, 40, 400, 400);
      };
      draw();
      const stream = canvas.captureStream(10);
      const timer = setInterval(draw, 60);
      stream.getVideoTracks()[0].addEventListener('ended', () => clearInterval(timer));
      const w = window as unknown as { __cameraStreams?: MediaStream[] };
      w.__cameraStreams = [...(w.__cameraStreams ?? []), stream];
      return stream;
    };
  },
  /** Whether every camera stream handed out has stopped. */
  camerasStopped: () =>
    ((window as unknown as { __cameraStreams?: MediaStream[] }).__cameraStreams ?? []).every((s) =>
      s.getTracks().every((t) => t.readyState === 'ended'),
    ),
  /** Records every camera stream the page gets, whichever camera hands it out. */
  recordCameras() {
    const get = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (constraints) => {
      const stream = await get(constraints);
      const w = window as unknown as { __cameraStreams?: MediaStream[] };
      w.__cameraStreams = [...(w.__cameraStreams ?? []), stream];
      return stream;
    };
  },
  /** The scanner on its own; `scans` counts its calls of on scan. */
  openScanner() {
    const w = window as unknown as { __scans: number };
    w.__scans = 0;
    scanner = mount(<QrScanner onScan={() => w.__scans++} onCancel={() => {}} />);
  },
  closeScanner() {
    scanner?.root.unmount();
    scanner?.el.remove();
    scanner = null;
  },
  scans: () => (window as unknown as { __scans: number }).__scans,
  openSessions() {
    if (!tab) tab = mount(<SessionsTab />);
  },
  closeSessions() {
    tab?.root.unmount();
    tab?.el.remove();
    tab = null;
  },
};

export type EncryptionHarness = typeof harness;
(window as unknown as { __enc: EncryptionHarness }).__enc = harness;
