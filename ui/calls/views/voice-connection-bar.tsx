// The strip that shows a connecting or connected call wherever the user is,
// with mute, deafen, disconnect and a way back to the call's channel.
import { useTranslation } from 'react-i18next';
import { useRoomStore } from '@/sync';
import { useCallStore } from '../call-store';
import { HangUpGlyph, MicGlyph, SpeakerGlyph } from './icons';

export function VoiceConnectionBar() {
  const { t } = useTranslation();
  const roomId = useCallStore((s) => s.activeCallRoomId);
  const state = useCallStore((s) => s.connectionState);
  const micMuted = useCallStore((s) => s.isMicMuted);
  const deafened = useCallStore((s) => s.isDeafened);
  const roomName = useRoomStore((s) => (roomId ? s.rooms.get(roomId)?.name : undefined));
  if (!roomId || state === 'disconnected') return null;
  const label = roomName ?? 'Voice Channel';
  const connected = state === 'connected';
  const tone = connected ? 'text-green' : 'text-yellow';
  const { toggleMic, toggleDeafen, leaveCall } = useCallStore.getState();
  const round = 'flex size-8 items-center justify-center rounded-full hover:bg-bg-hover';
  return (
    <div
      className="flex flex-wrap items-center justify-center gap-x-2 gap-y-1 border-t border-bg-tertiary bg-bg-secondary px-2 py-1.5 text-xs"
      data-voice-bar={state}
    >
      <span className={`flex shrink-0 items-center gap-1.5 font-semibold ${tone}`}>
        <span className={`size-2 animate-pulse rounded-full ${connected ? 'bg-green' : 'bg-yellow'}`} />
        {connected ? t('voice.voiceConnected') : t('voice.connectingToVoice')}
      </span>
      <span className="min-w-0 truncate text-text-muted" data-voice-bar-room="">
        # {label}
      </span>
      <span className="flex shrink-0 items-center gap-1">
        <button
          type="button"
          className={`${round} ${micMuted ? 'bg-bg-active text-red' : 'text-text-secondary'}`}
          title={micMuted ? t('voice.unmute') : t('voice.mute')}
          aria-label={micMuted ? t('voice.unmute') : t('voice.mute')}
          onClick={() => void toggleMic()}
        >
          <MicGlyph struck={micMuted} />
        </button>
        <button
          type="button"
          className={`${round} ${deafened ? 'bg-bg-active text-red' : 'text-text-secondary'}`}
          title={deafened ? t('voice.undeafen') : t('voice.deafen')}
          aria-label={deafened ? t('voice.undeafen') : t('voice.deafen')}
          onClick={() => toggleDeafen()}
        >
          <SpeakerGlyph struck={deafened} />
        </button>
        <button
          type="button"
          className="flex items-center gap-1 rounded-full bg-red px-2.5 py-1 font-semibold text-white hover:opacity-90"
          title={t('voice.disconnect')}
          onClick={() => void leaveCall()}
        >
          <HangUpGlyph />
          {t('voice.disconnect')}
        </button>
      </span>
      <button
        type="button"
        className="shrink-0 truncate text-text-link hover:underline"
        title={t('voice.openChannel')}
        onClick={() => useRoomStore.getState().selectRoom(roomId)}
      >
        → # {label}
      </button>
    </div>
  );
}
