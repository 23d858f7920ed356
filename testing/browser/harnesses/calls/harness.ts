// The real page with calls over an in-page conference (the conferencing
// client's behaviour, with real local tracks from getUserMedia), or over the
// real conferencing client when a test asks for it. Every capture track the
// page opens is recorded, so a test can tell whether any is still live.
import { useCallStore } from '@/calls/call-store';
import { setConferenceFactory } from '@/calls/conference';
import { FakeConference, FakeTrack } from '@/calls/test-support/fake-conference';
import { ConferenceEvent, type ConferenceEventName } from '@/calls/conference';
import { useAuthStore } from '@/session/auth-store';
import { useRoomStore } from '@/sync/room-store';
import { useSettingsStore } from '@/shell/stores/settings-store';
import '@/app/main';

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
// Every attach and detach of a remote participant's track, in order ("attach"/"detach" + ":" + source).
const remoteTrackLog: string[] = [];

class LoggedTrack extends FakeTrack {
  constructor(
    kind: 'audio' | 'video',
    track: MediaStreamTrack,
    private readonly source: string,
  ) {
    super(kind, track);
  }
  override attach(element: HTMLMediaElement): HTMLMediaElement {
    remoteTrackLog.push(`attach:${this.source}`);
    return super.attach(element);
  }
  override detach(): HTMLMediaElement[];
  override detach(element: HTMLMediaElement): HTMLMediaElement;
  override detach(element?: HTMLMediaElement): HTMLMediaElement | HTMLMediaElement[] {
    remoteTrackLog.push(`detach:${this.source}`);
    return element ? super.detach(element) : super.detach();
  }
}
let connectFailure: string | null = null;

function installFake(Conference: typeof FakeConference = FakeConference): void {
  setConferenceFactory(async () => {
    const conference = new Conference({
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

// A conference shared with other pages: the test relays each page's roster,
// publications and speaking flags to the others (`__relaySend` out,
// `__relayReceive` in), as a conference server tells its clients. Media is
// not carried: remote publications are tracks without media.
type RelayMessage =
  | { t: 'join' | 'leave'; from: string }
  | { t: 'hello'; from: string; to: string; sources: string[] }
  | { t: 'pub' | 'unpub'; from: string; source: string }
  | { t: 'speaking'; from: string; ids: string[] };

const relaySend = (m: RelayMessage) => void (window as unknown as { __relaySend?(m: RelayMessage): Promise<void> }).__relaySend?.(m);
const kindOf = (source: string): 'audio' | 'video' => (source === 'microphone' || source === 'screen_share_audio' ? 'audio' : 'video');

class SharedConference extends FakeConference {
  private sources(): string[] {
    return [...this.localParticipant.trackPublications.values()].map((p) => p.source);
  }
  override async connect(url: string, token: string): Promise<void> {
    await super.connect(url, token);
    relaySend({ t: 'join', from: this.localParticipant.identity });
  }
  override async disconnect(): Promise<void> {
    if (this.connected) relaySend({ t: 'leave', from: this.localParticipant.identity });
    await super.disconnect();
  }
  override emit(event: ConferenceEventName, ...args: unknown[]): void {
    const from = this.localParticipant.identity;
    const pub = args[0] as { source: string } | undefined;
    if (this.connected && event === ConferenceEvent.LocalTrackPublished) relaySend({ t: 'pub', from, source: pub!.source });
    if (this.connected && event === ConferenceEvent.LocalTrackUnpublished) relaySend({ t: 'unpub', from, source: pub!.source });
    super.emit(event, ...args);
  }
  receive(m: RelayMessage): void {
    const me = this.localParticipant.identity;
    if (!this.connected || m.from === me) return;
    const known = this.remoteParticipants.has(m.from);
    if (m.t === 'join') {
      if (!known) this.addRemote(m.from);
      relaySend({ t: 'hello', from: me, to: m.from, sources: this.sources() });
    } else if (m.t === 'hello') {
      if (m.to !== me || known) return;
      this.addRemote(m.from);
      for (const source of m.sources) this.remotePublish(m.from, source, kindOf(source), new FakeTrack(kindOf(source)));
    } else if (m.t === 'pub' && known) {
      this.remotePublish(m.from, m.source, kindOf(m.source), new FakeTrack(kindOf(m.source)));
    } else if (m.t === 'unpub' && known) {
      this.remoteUnpublish(m.from, m.source);
    } else if (m.t === 'leave') {
      this.removeRemote(m.from);
    } else if (m.t === 'speaking' && known) {
      const others = [this.localParticipant, ...this.remoteParticipants.values()].filter((p) => p.isSpeaking && p.identity !== m.from);
      this.speaking([...others.map((p) => p.identity), ...m.ids.filter((id) => id === m.from)]);
    }
  }
}
(window as unknown as { __relayReceive(m: RelayMessage): void }).__relayReceive = (m) => {
  for (const c of conferences) if (c instanceof SharedConference) c.receive(m);
};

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
  /** Joins go to a conference shared with the other pages the test relays between. */
  useSharedConference: () => installFake(SharedConference),
  /** The own participant starts or stops speaking, as the conference server would tell everyone. */
  speak(on: boolean) {
    const c = conferences[conferences.length - 1];
    const me = c.localParticipant.identity;
    const ids = [...c.remoteParticipants.values()].filter((p) => p.isSpeaking).map((p) => p.identity);
    if (on) ids.push(me);
    c.speaking(ids);
    relaySend({ t: 'speaking', from: me, ids: on ? [me] : [] });
  },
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
    c.remotePublish(identity, 'microphone', 'audio', new LoggedTrack('audio', audio, 'microphone'));
    c.remotePublish(identity, 'camera', 'video', new FakeTrack('video', video));
  },
  /** The participant shares a screen (a canvas) with its audio (an oscillator). */
  addScreenShare(identity: string) {
    const c = conferences[conferences.length - 1];
    const { audio, video } = remoteTracks();
    c.remotePublish(identity, 'screen_share', 'video', new FakeTrack('video', video));
    c.remotePublish(identity, 'screen_share_audio', 'audio', new FakeTrack('audio', audio));
  },
  /** The conference server says who is speaking now (remote identities). */
  remoteSpeaking: (identities: string[]) => conferences[conferences.length - 1].speaking(identities),
  remoteTrackLog: () => [...remoteTrackLog],
  setAudioOutput: (id: string | null) => useSettingsStore.getState().setAudioOutputDeviceId(id),
  signOut: () => useAuthStore.getState().logout(),
};

export type CallsHarness = typeof harness;
(window as unknown as { __callsHarness: CallsHarness }).__callsHarness = harness;
