// A conference in memory with the conferencing client's behaviour that the
// engine relies on: rosters, publications, speaking, mute and disconnects.
// Unit tests drive it directly; harness pages give it real local tracks
// (`openTrack`) and install it with `setConferenceFactory`.
import { CLIENT_INITIATED, ConferenceEvent, type ConferenceEventName, type ConferenceRoom, type ConferenceTrack } from '../conference';

export class FakeTrack implements ConferenceTrack {
  readonly attached = new Set<HTMLMediaElement>();
  stopped = false;
  constructor(
    readonly kind: 'audio' | 'video',
    readonly mediaStreamTrack: MediaStreamTrack | null = null,
  ) {}
  get mediaStream(): MediaStream | undefined {
    return this.mediaStreamTrack && typeof MediaStream !== 'undefined' ? new MediaStream([this.mediaStreamTrack]) : undefined;
  }
  attach(element: HTMLMediaElement): HTMLMediaElement {
    if (this.mediaStreamTrack) element.srcObject = new MediaStream([this.mediaStreamTrack]);
    this.attached.add(element);
    return element;
  }
  detach(): HTMLMediaElement[];
  detach(element: HTMLMediaElement): HTMLMediaElement;
  detach(element?: HTMLMediaElement): HTMLMediaElement | HTMLMediaElement[] {
    if (element) {
      this.attached.delete(element);
      return element;
    }
    const all = [...this.attached];
    this.attached.clear();
    return all;
  }
  stop(): void {
    this.stopped = true;
    this.mediaStreamTrack?.stop();
  }
}

export class FakePublication {
  constructor(
    readonly source: string,
    readonly kind: 'audio' | 'video',
    readonly trackSid: string,
    public track?: FakeTrack,
  ) {}
}

let sids = 0;

export class FakeParticipant {
  isSpeaking = false;
  readonly trackPublications = new Map<string, FakePublication>();
  constructor(
    public identity: string,
    readonly name?: string,
  ) {}
  private enabled(source: string): boolean {
    return [...this.trackPublications.values()].some((p) => p.source === source && p.track && !p.track.stopped);
  }
  get isMicrophoneEnabled(): boolean {
    return this.enabled('microphone');
  }
  get isCameraEnabled(): boolean {
    return this.enabled('camera');
  }
  get isScreenShareEnabled(): boolean {
    return this.enabled('screen_share');
  }
  publish(source: string, kind: 'audio' | 'video', track: FakeTrack): FakePublication {
    sids += 1;
    const pub = new FakePublication(source, kind, `TR_${sids}`, track);
    this.trackPublications.set(pub.trackSid, pub);
    return pub;
  }
  unpublish(source: string): FakePublication[] {
    const gone = [...this.trackPublications.values()].filter((p) => p.source === source);
    for (const p of gone) this.trackPublications.delete(p.trackSid);
    return gone;
  }
}

/** Opens a local track for a source (the page: real getUserMedia); null: none available. */
export type TrackOpener = (source: 'microphone' | 'camera' | 'screen_share', deviceId: string | null) => Promise<FakeTrack | null>;

export class FakeLocalParticipant extends FakeParticipant {
  constructor(
    identity: string,
    private readonly room: FakeConference,
  ) {
    super(identity);
  }
  private async setSource(source: 'microphone' | 'camera' | 'screen_share', kind: 'audio' | 'video', enabled: boolean): Promise<void> {
    if (!enabled) {
      for (const p of this.unpublish(source)) {
        p.track?.stop();
        this.room.emit(ConferenceEvent.LocalTrackUnpublished, p, this);
      }
      return;
    }
    if (this.trackPublications.size > 0 && [...this.trackPublications.values()].some((p) => p.source === source)) return;
    const deviceKind = source === 'camera' ? 'videoinput' : 'audioinput';
    const track = await this.room.openTrack(source, source === 'screen_share' ? null : (this.room.activeDevices.get(deviceKind) ?? null));
    if (!track) throw new DOMException('Requested device not found', 'NotFoundError');
    if (!this.room.connected) {
      track.stop();
      throw new Error('not connected');
    }
    const pub = this.publish(source, kind, track);
    this.room.emit(ConferenceEvent.LocalTrackPublished, pub, this);
  }
  setMicrophoneEnabled(enabled: boolean): Promise<void> {
    return this.setSource('microphone', 'audio', enabled);
  }
  setCameraEnabled(enabled: boolean): Promise<void> {
    return this.setSource('camera', 'video', enabled);
  }
  setScreenShareEnabled(enabled: boolean): Promise<void> {
    return this.setSource('screen_share', 'video', enabled);
  }
}

type Listener = (...args: never[]) => void;

function identityOfToken(jwt: string): string | null {
  try {
    const body = jwt.split('.')[1] ?? '';
    const json = atob(body.replace(/-/g, '+').replace(/_/g, '/'));
    const sub: unknown = (JSON.parse(json) as { sub?: unknown }).sub;
    return typeof sub === 'string' ? sub : null;
  } catch {
    return null;
  }
}

export interface FakeConferenceOptions {
  identity: string;
  openTrack?: TrackOpener;
  /** Runs at connect: throw to refuse the connection. */
  onConnect?(url: string, token: string): Promise<void> | void;
}

export class FakeConference implements ConferenceRoom {
  readonly localParticipant: FakeLocalParticipant;
  readonly remoteParticipants = new Map<string, FakeParticipant>();
  readonly activeDevices = new Map<string, string>();
  readonly switched: [string, string][] = [];
  private listeners = new Map<string, Set<Listener>>();
  connected = false;
  disconnectCalls = 0;
  connectedWith: { url: string; token: string } | null = null;
  readonly openTrack: TrackOpener;

  constructor(private readonly options: FakeConferenceOptions) {
    this.localParticipant = new FakeLocalParticipant(options.identity, this);
    this.openTrack = options.openTrack ?? (async (source) => new FakeTrack(source === 'microphone' ? 'audio' : 'video'));
  }

  on(event: ConferenceEventName, listener: Listener): this {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return this;
  }
  removeAllListeners(): this {
    this.listeners.clear();
    return this;
  }
  emit(event: ConferenceEventName, ...args: unknown[]): void {
    for (const l of [...(this.listeners.get(event) ?? [])]) (l as (...a: unknown[]) => void)(...args);
  }
  listenerCount(): number {
    return [...this.listeners.values()].reduce((n, s) => n + s.size, 0);
  }

  async connect(url: string, token: string): Promise<void> {
    await this.options.onConnect?.(url, token);
    // The identity is the one the token service put into the access token.
    const sub = identityOfToken(token);
    if (sub) this.localParticipant.identity = sub;
    this.connectedWith = { url, token };
    this.connected = true;
  }
  async disconnect(): Promise<void> {
    this.disconnectCalls += 1;
    if (!this.connected) return;
    this.connected = false;
    for (const p of this.localParticipant.trackPublications.values()) p.track?.stop();
    this.emit(ConferenceEvent.Disconnected, CLIENT_INITIATED);
  }
  async switchActiveDevice(kind: MediaDeviceKind, deviceId: string): Promise<boolean> {
    this.switched.push([kind, deviceId]);
    this.activeDevices.set(kind, deviceId);
    if (kind === 'audioinput' && this.localParticipant.isMicrophoneEnabled) {
      await this.localParticipant.setMicrophoneEnabled(false);
      await this.localParticipant.setMicrophoneEnabled(true);
    }
    return true;
  }

  // --- scripted remote side ---

  addRemote(identity: string, name?: string): FakeParticipant {
    const p = new FakeParticipant(identity, name);
    this.remoteParticipants.set(identity, p);
    this.emit(ConferenceEvent.ParticipantConnected, p);
    return p;
  }
  remotePublish(identity: string, source: string, kind: 'audio' | 'video', track: FakeTrack): FakePublication {
    const p = this.remoteParticipants.get(identity)!;
    const pub = p.publish(source, kind, track);
    this.emit(ConferenceEvent.TrackSubscribed, track, pub, p);
    return pub;
  }
  remoteUnpublish(identity: string, source: string): void {
    const p = this.remoteParticipants.get(identity)!;
    for (const pub of p.unpublish(source)) this.emit(ConferenceEvent.TrackUnsubscribed, pub.track, pub, p);
  }
  removeRemote(identity: string): void {
    const p = this.remoteParticipants.get(identity);
    if (!p) return;
    this.remoteParticipants.delete(identity);
    this.emit(ConferenceEvent.ParticipantDisconnected, p);
  }
  speaking(identities: string[]): void {
    const all = [this.localParticipant, ...this.remoteParticipants.values()];
    for (const p of all) p.isSpeaking = identities.includes(p.identity);
    this.emit(ConferenceEvent.ActiveSpeakersChanged, identities.map((id) => all.find((p) => p.identity === id)).filter(Boolean));
  }
  /** The server ends the connection (kicked, network lost). */
  drop(reason = 4): void {
    this.connected = false;
    this.emit(ConferenceEvent.Disconnected, reason);
  }
}
