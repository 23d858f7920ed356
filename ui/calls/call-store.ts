// CallStore: the one running call of the window and who is in which voice
// channel. The conferencing engine carries out the join, leave and media
// actions (it binds itself with `bindCallEngine`); the occupancy tracker
// writes `participantsByRoom`. Not persisted.
import { create } from 'zustand';
import type { CallParticipant, ConnectionState, ScreenshareAudioPref, ScreenshareFeed } from './types';
import { stopMembershipRenewal } from './membership';

export interface CallFields {
  activeCallRoomId: string | null;
  connectionState: ConnectionState;
  /** Text of the last join failure (already translated), or a warning set at connection. */
  error: string | null;
  isMicMuted: boolean;
  isVideoMuted: boolean;
  isDeafened: boolean;
  wasMicMutedBeforeDeafen: boolean;
  isScreenSharing: boolean;
  /** Participants of the running call by feed id, local first. */
  participants: ReadonlyMap<string, CallParticipant>;
  screenshareFeeds: readonly ScreenshareFeed[];
  screenshareAudioPrefs: Readonly<Record<string, ScreenshareAudioPref>>;
  activeSpeakerId: string | null;
}

export interface CallState extends CallFields {
  /** Voice-channel occupancy per room; never reset. */
  participantsByRoom: ReadonlyMap<string, readonly CallParticipant[]>;
  joinCall(roomId: string): Promise<void>;
  leaveCall(): Promise<void>;
  toggleMic(): Promise<void>;
  toggleVideo(): Promise<void>;
  toggleScreenShare(): Promise<void>;
  toggleDeafen(): void;
  setScreenshareAudioMuted(feedId: string, muted: boolean): void;
  setScreenshareAudioVolume(feedId: string, volume: number): void;
  setParticipants(participants: ReadonlyMap<string, CallParticipant>): void;
  setActiveSpeaker(identity: string | null): void;
  setConnectionState(state: ConnectionState): void;
  setRoomParticipants(roomId: string, list: readonly CallParticipant[]): void;
  clearError(): void;
  _reset(): void;
}

export const initialCallState: CallFields = {
  activeCallRoomId: null,
  connectionState: 'disconnected',
  error: null,
  isMicMuted: false,
  isVideoMuted: true,
  isDeafened: false,
  wasMicMutedBeforeDeafen: false,
  isScreenSharing: false,
  participants: new Map(),
  screenshareFeeds: [],
  screenshareAudioPrefs: {},
  activeSpeakerId: null,
};

/** What the conferencing engine does for the store's call actions. */
export interface CallEngine {
  joinCall(roomId: string): Promise<void>;
  leaveCall(): Promise<void>;
  toggleMic(): Promise<void>;
  toggleVideo(): Promise<void>;
  toggleScreenShare(): Promise<void>;
  toggleDeafen(): void;
}

let engine: CallEngine | null = null;

/** The engine plugs its actions in when its module loads. */
export function bindCallEngine(next: CallEngine): void {
  engine = next;
}

// The join in progress (one per page), waited for by the next join or leave.
let pendingJoin: Promise<void> | null = null;

export function getPendingJoin(): Promise<void> | null {
  return pendingJoin;
}
export function setPendingJoin(p: Promise<void> | null): void {
  pendingJoin = p;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const useCallStore = create<CallState>()((set, get) => ({
  ...initialCallState,
  participantsByRoom: new Map(),
  joinCall: (roomId) => engine?.joinCall(roomId) ?? Promise.resolve(),
  leaveCall: () => engine?.leaveCall() ?? Promise.resolve(),
  toggleMic: () => engine?.toggleMic() ?? Promise.resolve(),
  toggleVideo: () => engine?.toggleVideo() ?? Promise.resolve(),
  toggleScreenShare: () => engine?.toggleScreenShare() ?? Promise.resolve(),
  toggleDeafen: () => {
    if (engine) engine.toggleDeafen();
    else set({ isDeafened: !get().isDeafened });
  },
  setScreenshareAudioMuted: (feedId, muted) => {
    const prev = get().screenshareAudioPrefs[feedId];
    set({ screenshareAudioPrefs: { ...get().screenshareAudioPrefs, [feedId]: { muted, volume: prev?.volume ?? 100 } } });
  },
  setScreenshareAudioVolume: (feedId, volume) => {
    const prev = get().screenshareAudioPrefs[feedId];
    const v = clamp(Number.isFinite(volume) ? volume : 100, 0, 100);
    set({ screenshareAudioPrefs: { ...get().screenshareAudioPrefs, [feedId]: { muted: prev?.muted ?? false, volume: v } } });
  },
  setParticipants: (participants) => set({ participants }),
  setActiveSpeaker: (activeSpeakerId) => set({ activeSpeakerId }),
  setConnectionState: (connectionState) => set({ connectionState }),
  setRoomParticipants: (roomId, list) => {
    const next = new Map(get().participantsByRoom);
    if (list.length === 0) next.delete(roomId);
    else next.set(roomId, list);
    set({ participantsByRoom: next });
  },
  clearError: () => set({ error: null }),
  _reset: () => {
    stopMembershipRenewal();
    pendingJoin = null;
    set({ ...initialCallState, participants: new Map() });
  },
}));
