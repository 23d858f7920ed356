// The media of the running call: participant tiles, screen-share tiles and the
// hidden audio elements that play the other participants.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Avatar } from '@/shell/primitives/avatar';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { useCallStore } from '../call-store';
import type { ConferenceTrack } from '../conference';
import { conferenceRoom, getFeedStream } from '../engine';
import type { CallParticipant } from '../types';
import { MicGlyph } from './icons';

export const SCREEN_POLL_MS = 200;

/** The stream of a feed; polls every 200 ms until it exists. */
export function useFeedStream(feedId: string): MediaStream | null {
  const feeds = useCallStore((s) => s.screenshareFeeds);
  const [stream, setStream] = useState<MediaStream | null>(() => getFeedStream(feedId));
  useEffect(() => {
    const now = getFeedStream(feedId);
    setStream(now);
    if (now) return;
    const timer = setInterval(() => {
      const found = getFeedStream(feedId);
      if (!found) return;
      setStream(found);
      clearInterval(timer);
    }, SCREEN_POLL_MS);
    return () => clearInterval(timer);
  }, [feedId, feeds]);
  return stream;
}

function videoOnly(stream: MediaStream): MediaStream {
  return new MediaStream([...new Set(stream.getVideoTracks())]);
}

export function ParticipantTile({ participant, local = false }: { participant: CallParticipant; local?: boolean }) {
  const stream = getFeedStream(participant.feedId);
  const showVideo = !!stream && !participant.isVideoMuted && stream.getVideoTracks().some((t) => t.enabled);
  const videoRef = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = videoRef.current;
    if (!el) return;
    el.srcObject = showVideo && stream ? videoOnly(stream) : null;
    return () => {
      el.srcObject = null;
    };
  }, [stream, showVideo]);
  const speaking = participant.isSpeaking && !participant.isAudioMuted;
  return (
    <div
      className={`flex aspect-video min-h-32 flex-col items-center justify-center gap-2 rounded-lg bg-bg-secondary p-2 ${
        speaking ? 'ring-2 ring-green' : 'ring-1 ring-bg-active'
      }`}
      data-tile={participant.userId}
      data-speaking={speaking ? '' : undefined}
    >
      {showVideo ? (
        <video ref={videoRef} autoPlay playsInline muted className="min-h-0 w-full flex-1 rounded object-cover" />
      ) : (
        <Avatar name={participant.displayName} url={participant.avatarUrl} mxcUrl={participant.mxcAvatarUrl} size={80} />
      )}
      <div className="flex max-w-full items-center gap-1 text-sm text-text-primary">
        <span className="truncate">{participant.displayName}</span>
        {local && <span className="ml-1 text-xs text-text-muted">(You)</span>}
        {participant.isAudioMuted && <MicGlyph struck className="size-3.5 shrink-0 text-red" />}
      </div>
    </div>
  );
}

export function ScreenshareTile({ feedId, displayName }: { feedId: string; displayName: string }) {
  const stream = useFeedStream(feedId);
  const pref = useCallStore((s) => s.screenshareAudioPrefs[feedId]) ?? { muted: false, volume: 100 };
  const videoRef = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = videoRef.current;
    if (!el) return;
    el.srcObject = stream;
    return () => {
      el.srcObject = null;
    };
  }, [stream]);
  if (!stream) return null;
  const { setScreenshareAudioMuted, setScreenshareAudioVolume } = useCallStore.getState();
  return (
    <div className="flex flex-col gap-1 rounded-lg bg-bg-secondary p-2" data-screenshare={feedId}>
      <video ref={videoRef} autoPlay playsInline muted className="aspect-video w-full rounded bg-black object-contain" />
      <div className="flex items-center gap-2 text-sm text-text-primary">
        <span className="min-w-0 flex-1 truncate">{displayName} is sharing</span>
        <button
          type="button"
          className={`rounded px-2 py-0.5 text-xs ${pref.muted ? 'bg-bg-active text-text-secondary' : 'bg-green text-white'}`}
          title={pref.muted ? 'Unmute shared audio' : 'Mute shared audio'}
          onClick={() => setScreenshareAudioMuted(feedId, !pref.muted)}
        >
          {pref.muted ? 'Unmute Audio' : 'Mute Audio'}
        </button>
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          value={pref.volume}
          aria-label="Shared audio volume"
          onChange={(e) => setScreenshareAudioVolume(feedId, Number(e.target.value))}
        />
        <span className="w-10 text-right text-xs text-text-muted">{pref.volume}%</span>
      </div>
    </div>
  );
}

interface AudioEntry {
  key: string;
  feedId: string;
  screen: boolean;
  track: ConferenceTrack;
}

// One number per track object, so an element lives exactly as long as its track.
const trackKeys = new WeakMap<ConferenceTrack, number>();
let nextTrackKey = 0;
function trackKey(track: ConferenceTrack): number {
  let key = trackKeys.get(track);
  if (key === undefined) {
    nextTrackKey += 1;
    key = nextTrackKey;
    trackKeys.set(track, key);
  }
  return key;
}

/**
 * The audio element of one remote track: attached when the track appears and
 * detached when it goes. Volume, mute and output device are set on the
 * element as they change, without touching the attachment.
 */
export function RemoteAudioTrack({
  entry,
  muted,
  volume,
  outputDeviceId,
}: {
  entry: AudioEntry;
  muted: boolean;
  volume: number;
  outputDeviceId: string | null;
}) {
  const ref = useRef<HTMLAudioElement>(null);
  const { track } = entry;
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    try {
      track.attach(el);
    } catch (err) {
      console.warn('Failed to attach LiveKit audio track:', err);
      return;
    }
    // The element stays attached; a refused autoplay starts with the next user gesture.
    void el.play().catch(() => {});
    return () => {
      try {
        track.detach(el);
      } catch {
        // already detached
      }
      el.pause();
      el.srcObject = null;
    };
  }, [track]);
  useEffect(() => {
    const el = ref.current;
    if (el) el.volume = Math.min(1, Math.max(0, volume));
  }, [volume]);
  useEffect(() => {
    const el = ref.current;
    if (!el || !outputDeviceId || typeof (el as Partial<HTMLAudioElement>).setSinkId !== 'function') return;
    el.setSinkId(outputDeviceId).catch((err: unknown) => console.warn('Failed to set audio output device:', err));
  }, [outputDeviceId]);
  return <audio ref={ref} autoPlay muted={muted} data-remote-audio={entry.key} />;
}

/** The remote microphone and screen-share audio of the connected call. */
export function RemoteAudioRenderer() {
  const participants = useCallStore((s) => s.participants);
  const state = useCallStore((s) => s.connectionState);
  const deafened = useCallStore((s) => s.isDeafened);
  const prefs = useCallStore((s) => s.screenshareAudioPrefs);
  const output = useSettingsStore((s) => s.audioOutputDeviceId);
  const entries = useMemo<AudioEntry[]>(() => {
    const r = conferenceRoom();
    if (state !== 'connected' || !r) return [];
    const ids = new Set([...participants.keys()].filter((k) => k.startsWith('lk:')).map((k) => k.slice(3)));
    const out: AudioEntry[] = [];
    for (const p of r.remoteParticipants.values()) {
      if (!ids.has(p.identity)) continue;
      for (const pub of p.trackPublications.values()) {
        if (pub.kind !== 'audio' || !pub.track) continue;
        if (pub.source !== 'microphone' && pub.source !== 'screen_share_audio') continue;
        const screen = pub.source === 'screen_share_audio';
        out.push({
          key: `${p.identity}:${pub.source}:${pub.trackSid || 'audio'}`,
          feedId: screen ? `screenshare:lk:${p.identity}` : `lk:${p.identity}`,
          screen,
          track: pub.track,
        });
      }
    }
    return out;
  }, [participants, state]);
  if (entries.length === 0) return null;
  return (
    <div hidden aria-hidden="true">
      {entries.map((e) => {
        const pref = e.screen ? prefs[e.feedId] : undefined;
        return (
          <RemoteAudioTrack
            key={trackKey(e.track)}
            entry={e}
            muted={deafened || (pref?.muted ?? false)}
            volume={e.screen ? (pref?.volume ?? 100) / 100 : 1}
            outputDeviceId={output}
          />
        );
      })}
    </div>
  );
}
