// The real page with calls over an in-page conference (the conferencing
// client's behaviour, with real local tracks from getUserMedia), or over the
// real conferencing client when a test asks for it. Every capture track the
// page opens is recorded, so a test can tell whether any is still live.
import { useCallStore } from '@/calls/call-store';
import { setConferenceFactory } from '@/calls/conference';
import { FakeConference, FakeTrack } from '@/calls/test-support/fake-conference';
import { useAuthStore } from '@/session/auth-store';
import { useRoomStore } from '@/sync/room-store';
import { useSettingsStore } from '@/shell/stores/settings-store';
import '@/shell/main';

const captured: MediaStreamTrack[] = [];
const gumCalls: string[] = [];
const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
navigator.mediaDevices.getUserMedia = async (constraints) => {
  gumCalls.push(JSON.stringify(constraints ?? {}));
  const stream = await original(constraints);
  captured.push(...stream.getTracks());
  return stream;
};

const conferences: FakeConference[] = [];
let connectFailure: string | null = null;

function installFake(): void {
  setConferenceFactory(async () => {
    const conference = new FakeConference({
      identity: 'unknown',
      onConnect: () => {
        if (connectFailure) throw new Error(connectFailure);
      },
      async openTrack(source, deviceId) {
        if (source === 'screen_share') return null;
        const kind = source === 'microphone' ? 'audio' : 'video';
        const stream = await navigator.mediaDevices.getUserMedia({ [kind]: deviceId ? { deviceId: { exact: deviceId } } : true });
        return new FakeTrack(kind, stream.getTracks()[0]);
      },
    });
    conferences.push(conference);
    return conference;
  });
}
installFake();

/** A remote participant whose microphone plays an oscillator and camera a canvas. */
function remoteTracks(): { audio: MediaStreamTrack; video: MediaStreamTrack } {
  const ctx = new AudioContext();
  const osc = ctx.createOscillator();
  const dest = ctx.createMediaStreamDestination();
  osc.connect(dest);
  osc.start();
  const canvas = document.createElement('canvas');
  canvas.width = 160;
  canvas.height = 90;
  const g = canvas.getContext('2d')!;
  const draw = () => {
    g.fillStyle = `hsl(${Date.now() % 360} 60% 50%)`;
    g.fillRect(0, 0, 160, 90);
  };
  draw();
  setInterval(draw, 100);
  return { audio: dest.stream.getAudioTracks()[0], video: canvas.captureStream(10).getVideoTracks()[0] };
}

const harness = {
  selectRoom: (roomId: string) => useRoomStore.getState().selectRoom(roomId),
  channelType: (roomId: string) => useRoomStore.getState().rooms.get(roomId)?.channelType ?? null,
  call: () => {
    const s = useCallStore.getState();
    return {
      activeCallRoomId: s.activeCallRoomId,
      connectionState: s.connectionState,
      error: s.error,
      isDeafened: s.isDeafened,
      participants: [...s.participants.keys()],
    };
  },
  occupancy: (roomId: string) => (useCallStore.getState().participantsByRoom.get(roomId) ?? []).map((p) => p.userId),
  useRealConference: () => setConferenceFactory(null),
  failConnect: (message: string | null) => {
    connectFailure = message;
  },
  conference: () => {
    const c = conferences[conferences.length - 1];
    return c ? { identity: c.localParticipant.identity, connectedWith: c.connectedWith, connected: c.connected, switched: c.switched } : null;
  },
  liveCaptureTracks: () => captured.filter((t) => t.readyState === 'live').map((t) => t.kind),
  getUserMediaCalls: () => gumCalls,
  audioInputIds: async () => (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput').map((d) => d.deviceId),
  setAudioInput: (id: string | null) => useSettingsStore.getState().setAudioInputDeviceId(id),
  /** Adds a remote participant with a microphone and a camera to the running conference. */
  addRemote(identity: string) {
    const c = conferences[conferences.length - 1];
    const { audio, video } = remoteTracks();
    c.addRemote(identity);
    c.remotePublish(identity, 'microphone', 'audio', new FakeTrack('audio', audio));
    c.remotePublish(identity, 'camera', 'video', new FakeTrack('video', video));
  },
  /** The participant shares a screen (a canvas) with its audio (an oscillator). */
  addScreenShare(identity: string) {
    const c = conferences[conferences.length - 1];
    const { audio, video } = remoteTracks();
    c.remotePublish(identity, 'screen_share', 'video', new FakeTrack('video', video));
    c.remotePublish(identity, 'screen_share_audio', 'audio', new FakeTrack('audio', audio));
  },
  setAudioOutput: (id: string | null) => useSettingsStore.getState().setAudioOutputDeviceId(id),
  signOut: () => useAuthStore.getState().logout(),
};

export type CallsHarness = typeof harness;
(window as unknown as { __callsHarness: CallsHarness }).__callsHarness = harness;
