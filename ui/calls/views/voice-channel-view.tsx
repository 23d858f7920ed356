// The pane of a voice channel: who is in it and a join button (or, where the
// web engine has no WebRTC, the reason no call can start), the spinner
// while joining, the failure with Dismiss and Try Again, and in the call the
// screen shares and the tile grid. A resizable side panel holds the room's chat.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Avatar } from '@/shell/primitives/avatar';
import { useUiStore } from '@/shell/stores/ui-store';
import { useRoomStore } from '@/sync';
import { useCallStore } from '../call-store';
import { checkWebRtcSupport, mapCallError } from '../engine';
import { getClient } from '@/session';
import { MessageComposer } from '@/composer';
import { MessageTimeline, TypingIndicator } from '@/conversation';
import { gridColumns } from '../logic/grid';
import type { CallParticipant } from '../types';
import { ParticipantTile, ScreenshareTile } from './call-media';
import { MicGlyph } from './icons';
import { useCallChat } from './use-call-chat';

const NOBODY: readonly CallParticipant[] = [];
const GRID_COLS = ['grid-cols-1', 'grid-cols-2', 'grid-cols-3', 'grid-cols-4'];

function ownUserId(): string | null {
  return getClient()?.getUserId() ?? null;
}

export function VoiceChatPanel({ roomId, onClose }: { roomId: string; onClose(): void }) {
  const { t } = useTranslation();
  const [width, setWidth] = useState(320);
  const drag = useRef<{ x: number; width: number } | null>(null);
  useEffect(() => {
    const move = (e: MouseEvent) => {
      if (!drag.current) return;
      setWidth(Math.min(640, Math.max(280, drag.current.width + (drag.current.x - e.clientX))));
    };
    const up = () => {
      if (!drag.current) return;
      drag.current = null;
      document.body.style.cursor = '';
      document.body.style.userSelect = '';
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, []);
  return (
    <aside className="relative flex min-h-0 shrink-0 flex-col border-l border-bg-tertiary bg-bg-primary" style={{ width }} data-voice-chat="">
      <div
        className="absolute top-0 left-0 h-full w-1 cursor-col-resize"
        onMouseDown={(e) => {
          drag.current = { x: e.clientX, width };
          document.body.style.cursor = 'col-resize';
          document.body.style.userSelect = 'none';
        }}
      />
      <header className="flex h-12 shrink-0 items-center justify-between border-b border-bg-tertiary px-3">
        <span className="text-sm font-semibold text-text-primary">{t('voice.chat')}</span>
        <button
          type="button"
          className="text-text-muted hover:text-text-primary"
          title={t('voice.closeChat')}
          aria-label={t('voice.closeChat')}
          onClick={onClose}
        >
          ×
        </button>
      </header>
      <MessageTimeline roomId={roomId} />
      <div className="h-6 shrink-0" data-region="TypingIndicator">
        <TypingIndicator roomId={roomId} />
      </div>
      <MessageComposer roomId={roomId} />
    </aside>
  );
}

function HeaderButton({ title, active, onClick, children }: { title: string; active: boolean; onClick(): void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={active}
      onClick={onClick}
      className={`rounded p-1 ${active ? 'text-text-primary' : 'text-text-muted hover:text-text-primary'}`}
    >
      {children}
    </button>
  );
}

function ErrorActions({ roomId }: { roomId: string }) {
  const { t } = useTranslation();
  const { clearError, joinCall } = useCallStore.getState();
  return (
    <div className="flex gap-2">
      <button type="button" className="rounded bg-bg-active px-3 py-1.5 text-sm text-text-primary" onClick={() => clearError()}>
        {t('voice.dismiss')}
      </button>
      <button
        type="button"
        className="rounded bg-accent px-3 py-1.5 text-sm text-white"
        onClick={() => {
          clearError();
          void joinCall(roomId);
        }}
      >
        {t('voice.tryAgain')}
      </button>
    </div>
  );
}

/** Line breaks of an error text are not kept: it flows as one paragraph. */
const oneParagraph = (text: string) => text.replace(/\s*\n\s*/g, ' ');

export function VoiceChannelView({ roomId }: { roomId: string }) {
  const { t } = useTranslation();
  const summary = useRoomStore((s) => s.rooms.get(roomId));
  const activeRoom = useCallStore((s) => s.activeCallRoomId);
  const state = useCallStore((s) => s.connectionState);
  const error = useCallStore((s) => s.error);
  const participants = useCallStore((s) => s.participants);
  const occupancy = useCallStore((s) => s.participantsByRoom.get(roomId)) ?? NOBODY;
  const screens = useCallStore((s) => s.screenshareFeeds);
  const showMembers = useUiStore((s) => s.showMemberSidebar);
  const [chatOpen, setChatOpen] = useState(false);

  useCallChat(roomId, chatOpen);

  const here = activeRoom === roomId;
  const connected = here && state === 'connected';
  const connecting = here && state === 'connecting';
  const failed = here && !!error && !connected;
  const name = summary?.name || t('voice.voiceChannel');
  const own = ownUserId();
  const entries = [...participants.values()];
  const localTile = entries.find((p) => p.userId === own) ?? null;
  const others = entries.filter((p) => p.userId !== own);
  const cols = gridColumns(entries.length);

  const missing = checkWebRtcSupport();
  const unsupported = missing ? mapCallError(new Error(missing)) : null;

  let body: React.ReactNode;
  if (failed) {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-center" data-call-body="failed">
        <div className="flex size-16 items-center justify-center rounded-full bg-red text-3xl font-bold text-white">!</div>
        <h2 className="text-lg font-semibold text-text-primary">{t('voice.failedToConnect')}</h2>
        <p className="max-w-lg text-sm text-text-muted" data-call-error="">
          {oneParagraph(error)}
        </p>
        <ErrorActions roomId={roomId} />
      </div>
    );
  } else if (!connected && !connecting) {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-center" data-call-body="idle">
        <div className="flex size-24 items-center justify-center rounded-full bg-bg-secondary text-text-muted">
          <MicGlyph className="size-10" />
        </div>
        <h2 className="text-xl font-semibold text-text-primary">{name}</h2>
        <p className="text-sm text-text-muted" data-occupancy-count="">
          {occupancy.length > 0
            ? `${occupancy.length} ${occupancy.length === 1 ? t('voice.personInVoice') : t('voice.peopleInVoice')}`
            : t('voice.noOneInVoiceChannel')}
        </p>
        {occupancy.length > 0 && (
          <div className="flex flex-wrap justify-center gap-3">
            {occupancy.map((p) => (
              <div key={p.userId} className="flex w-20 flex-col items-center gap-1" data-occupant={p.userId}>
                <Avatar name={p.displayName} url={p.avatarUrl} mxcUrl={p.mxcAvatarUrl} size={48} />
                <span className="w-full truncate text-xs text-text-secondary">{p.displayName}</span>
              </div>
            ))}
          </div>
        )}
        {unsupported ? (
          // This web engine cannot carry a call: say so here rather than after a join that must fail.
          <p className="max-w-lg text-sm text-text-muted" data-call-unsupported="">
            {unsupported}
          </p>
        ) : (
          <button
            type="button"
            className="rounded bg-green px-4 py-2 text-sm font-semibold text-white hover:opacity-90"
            onClick={() => void useCallStore.getState().joinCall(roomId)}
          >
            {t('voice.join')}
          </button>
        )}
      </div>
    );
  } else if (connecting) {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center gap-3" data-call-body="connecting">
        <div className="size-8 animate-spin rounded-full border-2 border-text-muted border-t-transparent" />
        <p className="text-sm text-text-muted">{t('voice.connectingToVoice')}</p>
      </div>
    );
  } else {
    body = (
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4" data-call-body="connected">
        {error && (
          // A working call with a warning (no microphone): the call goes on, the warning stands above it.
          <div className="flex flex-wrap items-center gap-3 rounded bg-bg-secondary p-3 text-sm" data-call-notice="">
            <span className="min-w-0 flex-1 text-text-muted">{oneParagraph(error)}</span>
            <ErrorActions roomId={roomId} />
          </div>
        )}
        {screens.length > 0 && (
          <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
            {screens.map((f) => (
              <ScreenshareTile key={f.feedId} feedId={f.feedId} displayName={f.displayName} />
            ))}
          </div>
        )}
        <div className={`grid gap-3 ${GRID_COLS[cols - 1]}`} data-grid-cols={cols}>
          {localTile && <ParticipantTile participant={localTile} local />}
          {others.map((p) => (
            <ParticipantTile key={p.feedId ?? p.userId} participant={p} />
          ))}
        </div>
      </div>
    );
  }

  return (
    <div className="flex min-h-0 min-w-0 flex-1" data-voice-view={roomId}>
      <div className="flex min-h-0 min-w-0 flex-1 flex-col bg-bg-primary">
        <header className="flex h-12 shrink-0 items-center gap-2 border-b border-bg-tertiary px-4">
          <MicGlyph className="size-5 shrink-0 text-text-muted" />
          <h1 className="truncate font-semibold text-text-primary">{name}</h1>
          {connected && <span className="text-xs text-green">{t('voice.voiceConnected')}</span>}
          {summary?.topic && (
            <>
              <span className="h-5 w-px bg-bg-active" />
              <span className="min-w-0 truncate text-sm text-text-muted">{summary.topic}</span>
            </>
          )}
          <span className="ml-auto flex items-center gap-1">
            <HeaderButton title={t('voice.toggleChat')} active={chatOpen} onClick={() => setChatOpen((o) => !o)}>
              <svg viewBox="0 0 16 16" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
                <path d="M2.5 3.5h11v7h-6l-3 2.5v-2.5h-2z" strokeLinejoin="round" />
              </svg>
            </HeaderButton>
            <HeaderButton title={t('settings.channelSettings')} active={false} onClick={() => useUiStore.getState().openModal('roomSettings')}>
              <svg viewBox="0 0 16 16" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
                <circle cx={8} cy={8} r={2} />
                <path d="M8 2v1.5M8 12.5V14M14 8h-1.5M3.5 8H2M12.2 3.8l-1 1M4.8 11.2l-1 1M12.2 12.2l-1-1M4.8 4.8l-1-1" strokeLinecap="round" />
              </svg>
            </HeaderButton>
            <HeaderButton title={t('voice.toggleMemberList')} active={showMembers} onClick={() => useUiStore.getState().toggleMemberSidebar()}>
              <svg viewBox="0 0 16 16" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
                <circle cx={6} cy={5.5} r={2.5} />
                <path d="M1.5 13.5c0-2.5 2-4 4.5-4s4.5 1.5 4.5 4M11 3.5a2.5 2.5 0 0 1 0 4.5M12.5 9.8c1.3.5 2 1.8 2 3.7" strokeLinecap="round" />
              </svg>
            </HeaderButton>
          </span>
        </header>
        {body}
      </div>
      {chatOpen && <VoiceChatPanel roomId={roomId} onClose={() => setChatOpen(false)} />}
    </div>
  );
}
