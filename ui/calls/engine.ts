// The conferencing engine: finds a room's LiveKit service (focus-discovery),
// exchanges an OpenID token for a conference token, connects the conference, publishes the
// own call membership, and mirrors the conference into CallStore. It carries
// out the store's join, leave and media actions.
import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk';
import { i18n } from '@/shell/i18n/localisation';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { bindCallEngine, getPendingJoin, initialCallState, setPendingJoin, useCallStore } from './call-store';
import {
  CLIENT_INITIATED,
  ConferenceEvent,
  createConferenceRoom,
  type ConferenceParticipant,
  type ConferenceRoom,
  type ConferenceTrack,
} from './conference';
import { publishCallMembership, startMembershipRenewal, stopMembershipRenewal } from './membership';
import { getClient } from '@/session';
import { mxcToThumbnailUrl } from '@/media';
import { shownName } from '@/shell/primitives/logic/text-cut';
import type { CallParticipant, LiveKitFocus, ScreenshareFeed } from './types';
import { mapCallError as mapError } from './logic/call-errors';
import { findLiveKitFocus } from './focus-discovery';
import { userIdFromIdentity } from './logic/identity';
import { readTokenAnswer, sfuGetUrl, tokenRequestBody, type LiveKitToken, type OpenIdToken } from './logic/token';

export const NO_SERVER_TEXT = 'Could not find a LiveKit server for this room. Voice calls require a homeserver with LiveKit configured.';
export const WEBRTC_MISSING_TEXT =
  'WebRTC is not available. Ubuntu/Debian ship WebKitGTK without WebRTC support. Voice calls work on Windows and macOS. On Linux, a custom WebKitGTK build with -DENABLE_WEB_RTC=ON is required.';
export const MEDIA_DEVICES_MISSING_TEXT = 'Media device APIs are not available. WebRTC calls require a secure context.';
export const SYNC_TIMEOUT_MS = 30_000;

// --- module state (one per page) ---------------------------------------------

let room: ConferenceRoom | null = null;
let membershipRoomId: string | null = null;
const feedStreams = new Map<string, MediaStream>();
// Raised by sign-out: a join started before it must never connect or write the store.
let session = 0;

class JoinCancelled extends Error {
  constructor() {
    super('join cancelled by sign-out');
  }
}

const t = (key: string): string => i18n.t(key);

export function mapCallError(err: unknown): string {
  return mapError(err, t);
}

export function isInCall(): boolean {
  return room !== null;
}

/** The held conferencing room (the call view plays its remote audio). */
export function conferenceRoom(): ConferenceRoom | null {
  return room;
}

export function getFeedStream(feedId: string | null | undefined): MediaStream | null {
  return feedId ? (feedStreams.get(feedId) ?? null) : null;
}

// --- token --------------------------------------------------------------------

export async function fetchLiveKitToken(client: MatrixClient, serviceUrl: string, roomId: string): Promise<LiveKitToken> {
  const openId = (await client.getOpenIdToken()) as OpenIdToken;
  const res = await fetch(sfuGetUrl(serviceUrl), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: tokenRequestBody(roomId, openId, client.getDeviceId()),
  });
  const text = await res.text().catch(() => '');
  return readTokenAnswer(res.status, text);
}

export function checkWebRtcSupport(): string | null {
  if (typeof RTCPeerConnection === 'undefined') return WEBRTC_MISSING_TEXT;
  if (typeof navigator === 'undefined' || !navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== 'function') {
    return MEDIA_DEVICES_MISSING_TEXT;
  }
  return null;
}

// --- roster -----------------------------------------------------------------

function participantRecord(p: ConferenceParticipant, client: MatrixClient | null, roomId: string | null): CallParticipant {
  const userId = userIdFromIdentity(p.identity);
  const member = client && roomId ? client.getRoom(roomId)?.getMember(userId) : null;
  const mxc = member?.getMxcAvatarUrl() ?? null;
  return {
    userId,
    displayName: shownName(member?.name || p.name || userId),
    avatarUrl: member && client ? mxcToThumbnailUrl(mxc, client.getHomeserverUrl()) : null,
    mxcAvatarUrl: mxc,
    isSpeaking: p.isSpeaking,
    isAudioMuted: !p.isMicrophoneEnabled,
    isVideoMuted: !p.isCameraEnabled,
    feedId: `lk:${p.identity}`,
  };
}

function everyone(r: ConferenceRoom): ConferenceParticipant[] {
  return [r.localParticipant, ...r.remoteParticipants.values()];
}

/** Rebuilds `feedStreams` from the conference's publications (the camera and screen videos). */
export function rebuildFeedStreams(r: ConferenceRoom): void {
  // Streams are dropped, not stopped: their tracks still belong to the conference.
  feedStreams.clear();
  if (typeof MediaStream === 'undefined') return;
  for (const p of everyone(r)) {
    const feedId = `lk:${p.identity}`;
    for (const pub of p.trackPublications.values()) {
      const stream = pub.track?.mediaStream;
      if (!stream) continue;
      if (pub.source === 'screen_share') {
        feedStreams.set(`screenshare:${feedId}`, new MediaStream([...new Set(stream.getVideoTracks())]));
        continue;
      }
      let feed = feedStreams.get(feedId);
      if (!feed) {
        feed = new MediaStream();
        feedStreams.set(feedId, feed);
      }
      for (const track of stream.getVideoTracks()) {
        if (track.readyState === 'ended') continue;
        if (feed.getTrackById(track.id)) continue;
        for (const other of feed.getTracks()) if (other.kind === track.kind && other.id !== track.id) feed.removeTrack(other);
        feed.addTrack(track);
      }
    }
  }
}

function refreshRoster(r: ConferenceRoom, roomId: string | null): void {
  rebuildFeedStreams(r);
  const client = getClient();
  const participants = new Map<string, CallParticipant>();
  const screens: ScreenshareFeed[] = [];
  for (const p of everyone(r)) {
    const record = participantRecord(p, client, roomId);
    participants.set(record.feedId!, record);
    for (const pub of p.trackPublications.values()) {
      if (pub.source === 'screen_share' && pub.track) {
        screens.push({ feedId: `screenshare:lk:${p.identity}`, userId: record.userId, displayName: record.displayName });
      }
    }
  }
  useCallStore.setState({ participants, screenshareFeeds: screens });
}

// --- connect and disconnect -------------------------------------------------

function stopFeedStreams(): void {
  for (const stream of feedStreams.values()) {
    for (const track of stream.getTracks()) {
      try {
        track.stop();
      } catch {
        // already gone
      }
    }
  }
  feedStreams.clear();
}

/** Detaches and stops every local track and detaches every remote one, then disconnects. */
function closeRoom(r: ConferenceRoom): void {
  r.removeAllListeners();
  for (const pub of r.localParticipant.trackPublications.values()) {
    try {
      pub.track?.detach();
      pub.track?.stop();
    } catch {
      // keep closing the others
    }
  }
  for (const p of r.remoteParticipants.values()) {
    for (const pub of p.trackPublications.values()) {
      try {
        pub.track?.detach();
      } catch {
        // keep closing the others
      }
    }
  }
  // Leaving anyway: the server drops a connection that did not say goodbye.
  void r.disconnect().catch(() => {});
}

function subscribe(r: ConferenceRoom, roomId: string): void {
  const refresh = () => {
    if (room === r) refreshRoster(r, roomId);
  };
  r.on(ConferenceEvent.TrackSubscribed, refresh);
  r.on(ConferenceEvent.ParticipantConnected, refresh);
  r.on(ConferenceEvent.ParticipantDisconnected, refresh);
  r.on(ConferenceEvent.LocalTrackPublished, refresh);
  r.on(ConferenceEvent.LocalTrackUnpublished, refresh);
  r.on(ConferenceEvent.TrackUnsubscribed, (track: ConferenceTrack) => {
    try {
      track.detach();
    } catch {
      // nothing attached
    }
    refresh();
  });
  r.on(ConferenceEvent.ActiveSpeakersChanged, (speakers: ConferenceParticipant[]) => {
    if (room !== r) return;
    const ids = new Set(speakers.map((s) => s.identity));
    const next = new Map<string, CallParticipant>();
    for (const [feedId, p] of useCallStore.getState().participants) {
      const identity = feedId.startsWith('lk:') ? feedId.slice(3) : p.userId;
      next.set(feedId, { ...p, isSpeaking: ids.has(identity) });
    }
    useCallStore.setState({ participants: next, activeSpeakerId: speakers[0]?.identity ?? null });
  });
  r.on(ConferenceEvent.Disconnected, (reason?: number) => {
    if (reason === CLIENT_INITIATED || room !== r) return;
    console.warn('[livekit] Disconnected from room, reason:', reason);
    void useCallStore.getState().leaveCall();
  });
}

export async function connectLiveKitRoom(
  client: MatrixClient,
  roomId: string,
  serverUrl: string,
  jwt: string,
  focus: LiveKitFocus | null,
  mySession = session,
): Promise<void> {
  const unsupported = checkWebRtcSupport();
  if (unsupported) throw new Error(unsupported);
  if (room) {
    const previous = room;
    room = null;
    try {
      closeRoom(previous);
    } catch (err) {
      console.warn('[livekit] Failed to disconnect previous room before join:', err);
    }
  }
  stopFeedStreams();
  const r = await createConferenceRoom();
  subscribe(r, roomId);
  try {
    await r.connect(serverUrl, jwt);
  } catch (err) {
    // A conference that never connected is closed here: nobody else holds it, and a retry makes its own.
    closeRoom(r);
    throw err;
  }
  if (mySession !== session) {
    closeRoom(r);
    throw new JoinCancelled();
  }
  room = r;
  membershipRoomId = roomId;
  await publishCallMembership(client, roomId, focus, true);
  if (mySession !== session) throw new JoinCancelled();
  startMembershipRenewal(client, roomId, focus);

  let micOn = false;
  try {
    await r.localParticipant.setMicrophoneEnabled(true);
    micOn = r.localParticipant.isMicrophoneEnabled;
  } catch (err) {
    console.warn('[livekit] Could not enable microphone:', err);
  }
  if (mySession !== session) {
    closeRoom(r);
    throw new JoinCancelled();
  }
  rebuildFeedStreams(r);
  refreshRoster(r, roomId);
  useCallStore.setState({
    connectionState: 'connected',
    isMicMuted: !micOn,
    isVideoMuted: !r.localParticipant.isCameraEnabled,
    isScreenSharing: r.localParticipant.isScreenShareEnabled,
    error: micOn ? null : t('errors.noMicDetected'),
  });
}

export async function disconnectLiveKitRoom(client: MatrixClient): Promise<void> {
  stopMembershipRenewal();
  const r = room;
  room = null;
  if (r) {
    try {
      closeRoom(r);
    } catch (err) {
      console.warn('[livekit] Error while disconnecting room:', err);
    }
  }
  if (membershipRoomId) {
    const target = membershipRoomId;
    membershipRoomId = null;
    try {
      await publishCallMembership(client, target, null, false);
    } catch (err) {
      console.warn('[livekit] Failed to clear membership on leave:', err);
    }
  }
  stopFeedStreams();
}

/**
 * Sign-out: the conference is closed and every local track stopped, and a
 * join still in flight never connects. Nothing is sent to the homeserver.
 */
export function disconnectCall(): void {
  session += 1;
  stopMembershipRenewal();
  const r = room;
  room = null;
  membershipRoomId = null;
  if (r) {
    try {
      closeRoom(r);
    } catch (err) {
      console.warn('[livekit] Error while disconnecting room:', err);
    }
  }
  stopFeedStreams();
}

// --- join and leave ---------------------------------------------------------

function resetCall(extra: Partial<typeof initialCallState> = {}): void {
  useCallStore.setState({ ...initialCallState, participants: new Map(), ...extra });
}

function waitForFirstSync(client: MatrixClient): Promise<void> {
  if (client.isInitialSyncComplete()) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const done = () => {
      client.off(ClientEvent.Sync, onSync);
      clearTimeout(timer);
    };
    const onSync = (state: SyncState) => {
      if (state === SyncState.Prepared || state === SyncState.Syncing) {
        done();
        resolve();
      } else if (state === SyncState.Error) {
        done();
        reject(new Error('Matrix sync entered error state'));
      }
    };
    const timer = setTimeout(() => {
      done();
      reject(new Error('Sync timeout after 30s'));
    }, SYNC_TIMEOUT_MS);
    client.on(ClientEvent.Sync, onSync);
  });
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

async function runJoin(client: MatrixClient, roomId: string, mySession: number): Promise<void> {
  const live = () => {
    if (mySession !== session) throw new JoinCancelled();
  };
  try {
    // First, so a call that cannot start asks for no OpenID token and shows the real reason.
    const unsupported = checkWebRtcSupport();
    if (unsupported) throw new Error(unsupported);
    await waitForFirstSync(client);
    live();
    const focus = await findLiveKitFocus(client, roomId);
    live();
    if (!focus) throw new Error(NO_SERVER_TEXT);
    const { url, jwt } = await fetchLiveKitToken(client, focus.livekitServiceUrl, roomId);
    live();
    try {
      await connectLiveKitRoom(client, roomId, url, jwt, focus, mySession);
    } catch (err) {
      if (err instanceof JoinCancelled) throw err;
      throw new Error(`LiveKit connection failed.\nSFU: ${focus.livekitServiceUrl}\nServer: ${url}\n${messageOf(err)}`, { cause: err });
    }
    const { audioInputDeviceId, videoInputDeviceId } = useSettingsStore.getState();
    // A saved device the call cannot move to leaves it on the default one.
    if (audioInputDeviceId) await switchCallDevice('audioinput', audioInputDeviceId).catch(() => {});
    if (videoInputDeviceId) await switchCallDevice('videoinput', videoInputDeviceId).catch(() => {});
  } catch (err) {
    if (err instanceof JoinCancelled || mySession !== session) return;
    console.error('Failed to join call:', err);
    // A conference reached before the failure is left, so the user is not in a call they were told failed.
    if (room) await disconnectLiveKitRoom(client).catch((e: unknown) => console.warn('Error during LiveKit leave:', e));
    if (mySession !== session) return;
    resetCall({ activeCallRoomId: roomId, error: mapCallError(err) });
  }
}

export async function joinCall(roomId: string): Promise<void> {
  const pending = getPendingJoin();
  // Only its end is awaited: the pending join shows its own failure.
  if (pending) await pending.catch(() => {});
  const client = getClient();
  if (!client) {
    useCallStore.setState({ error: t('errors.notConnectedToMatrix') });
    return;
  }
  if (useCallStore.getState().activeCallRoomId) {
    await disconnectLiveKitRoom(client).catch((err: unknown) => console.warn('Error during pre-join LiveKit leave:', err));
    resetCall();
  }
  useCallStore.setState({ connectionState: 'connecting', activeCallRoomId: roomId, error: null });
  const join = runJoin(client, roomId, session);
  setPendingJoin(join);
  try {
    await join;
  } finally {
    if (getPendingJoin() === join) setPendingJoin(null);
  }
}

export async function leaveCall(): Promise<void> {
  const pending = getPendingJoin();
  // Only its end is awaited: the pending join shows its own failure.
  if (pending) await pending.catch(() => {});
  const client = getClient();
  if (isInCall() && client) {
    await disconnectLiveKitRoom(client).catch((err: unknown) => console.warn('Error during LiveKit leave:', err));
  }
  resetCall();
}

// --- media ------------------------------------------------------------------

async function flip(what: string, run: (r: ConferenceRoom) => Promise<unknown>): Promise<boolean> {
  const r = room;
  if (!r) return false;
  try {
    await run(r);
    return true;
  } catch (err) {
    console.warn(`[livekit] Failed to toggle ${what}:`, err);
    return false;
  }
}

export async function toggleMic(): Promise<void> {
  const ok = await flip('microphone', (r) => r.localParticipant.setMicrophoneEnabled(!r.localParticipant.isMicrophoneEnabled));
  if (ok && room) useCallStore.setState({ isMicMuted: !room.localParticipant.isMicrophoneEnabled });
}

export async function toggleVideo(): Promise<void> {
  const ok = await flip('camera', async (r) => {
    await r.localParticipant.setCameraEnabled(!r.localParticipant.isCameraEnabled);
    rebuildFeedStreams(r);
  });
  if (ok && room) useCallStore.setState({ isVideoMuted: !room.localParticipant.isCameraEnabled });
}

export async function toggleScreenShare(): Promise<void> {
  const ok = await flip('screen share', (r) => r.localParticipant.setScreenShareEnabled(!r.localParticipant.isScreenShareEnabled));
  if (ok && room) useCallStore.setState({ isScreenSharing: room.localParticipant.isScreenShareEnabled === true });
}

export function toggleDeafen(): void {
  const s = useCallStore.getState();
  const next = !s.isDeafened;
  const r = room;
  if (!r) {
    useCallStore.setState({ isDeafened: next });
    return;
  }
  if (next) {
    useCallStore.setState({ isDeafened: true, wasMicMutedBeforeDeafen: s.isMicMuted });
    // Ignored: the deafen state is what the user set, whatever the track did.
    if (r.localParticipant.isMicrophoneEnabled) void r.localParticipant.setMicrophoneEnabled(false).catch(() => {});
    useCallStore.setState({ isMicMuted: true });
    return;
  }
  const restoreMuted = s.wasMicMutedBeforeDeafen;
  useCallStore.setState({ isDeafened: false });
  // Not waited for and ignored, like the switch-off when deafening.
  void r.localParticipant.setMicrophoneEnabled(!restoreMuted).catch(() => {});
  useCallStore.setState({ isMicMuted: restoreMuted });
}

export async function switchCallDevice(kind: MediaDeviceKind, deviceId: string): Promise<void> {
  if (room) await room.switchActiveDevice(kind, deviceId);
}

bindCallEngine({ joinCall, leaveCall, toggleMic, toggleVideo, toggleScreenShare, toggleDeafen });
