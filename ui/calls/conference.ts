// The narrow view of a LiveKit conferencing room that the engine uses:
// exactly the client operations it relies on. Production creates
// livekit-client's own `Room` (loaded on the first join); the type check at
// the end proves that it fits. Test pages install a fake with
// `setConferenceFactory`.

export type TrackSourceName = 'microphone' | 'camera' | 'screen_share' | 'screen_share_audio' | 'unknown';

export interface ConferenceTrack {
  readonly mediaStream?: MediaStream;
  attach(element: HTMLMediaElement): HTMLMediaElement;
  detach(): HTMLMediaElement[];
  detach(element: HTMLMediaElement): HTMLMediaElement;
  stop(): void;
}

export interface ConferencePublication {
  readonly source: string;
  readonly kind: string;
  readonly trackSid: string;
  readonly track?: ConferenceTrack;
}

export interface ConferenceParticipant {
  readonly identity: string;
  readonly name?: string;
  readonly isSpeaking: boolean;
  readonly isMicrophoneEnabled: boolean;
  readonly isCameraEnabled: boolean;
  readonly isScreenShareEnabled: boolean;
  readonly trackPublications: ReadonlyMap<string, ConferencePublication>;
}

export interface ConferenceLocalParticipant extends ConferenceParticipant {
  setMicrophoneEnabled(enabled: boolean): Promise<unknown>;
  setCameraEnabled(enabled: boolean): Promise<unknown>;
  setScreenShareEnabled(enabled: boolean): Promise<unknown>;
}

/** The room events the engine listens to (livekit-client's names). */
export const ConferenceEvent = {
  TrackSubscribed: 'trackSubscribed',
  TrackUnsubscribed: 'trackUnsubscribed',
  ParticipantConnected: 'participantConnected',
  ParticipantDisconnected: 'participantDisconnected',
  ActiveSpeakersChanged: 'activeSpeakersChanged',
  Disconnected: 'disconnected',
  LocalTrackPublished: 'localTrackPublished',
  LocalTrackUnpublished: 'localTrackUnpublished',
} as const;
export type ConferenceEventName = (typeof ConferenceEvent)[keyof typeof ConferenceEvent];

/** The disconnect reason of a disconnect the client asked for. */
export const CLIENT_INITIATED = 1;

export interface ConferenceRoom {
  readonly localParticipant: ConferenceLocalParticipant;
  readonly remoteParticipants: ReadonlyMap<string, ConferenceParticipant>;
  on(event: ConferenceEventName, listener: (...args: never[]) => void): unknown;
  removeAllListeners(): unknown;
  connect(url: string, token: string): Promise<void>;
  disconnect(): Promise<void>;
  switchActiveDevice(kind: MediaDeviceKind, deviceId: string): Promise<unknown>;
}

export type ConferenceFactory = () => Promise<ConferenceRoom>;

async function createLiveKitRoom(): Promise<ConferenceRoom> {
  const { Room, AudioPresets } = await import('livekit-client');
  return new Room({
    adaptiveStream: true,
    dynacast: true,
    publishDefaults: { audioPreset: AudioPresets.speech, red: false, dtx: false },
  });
}

let factory: ConferenceFactory = createLiveKitRoom;

/** Creates the conferencing room of a join. */
export function createConferenceRoom(): Promise<ConferenceRoom> {
  return factory();
}

/** Test pages only: a fake conference in place of livekit-client (null restores it). */
export function setConferenceFactory(next: ConferenceFactory | null): void {
  factory = next ?? createLiveKitRoom;
}

// livekit-client's Room must fit the view above; a mismatch fails the type check.
type LiveKitRoom = import('livekit-client').Room;
export const liveKitRoomFits = (room: LiveKitRoom): ConferenceRoom => room;
