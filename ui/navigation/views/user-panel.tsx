// The bar at the foot of the sidebars: the signed-in user with presence and
// status, microphone and deafen switches, the running call, and settings.

import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Avatar } from '@/shell/primitives/avatar';
import { Emoji } from '@/shell/primitives/emoji';
import { NameText, shownName } from '@/shell/primitives/name';
import { useUiStore } from '@/shell/stores/ui-store';
import { useAuthStore } from '@/session';
import { useRoomStore, usePresenceStore } from '@/sync';
import { PRESENCE_COLOR, PRESENCE_LABEL, STATUS_MAX } from '../logic/user-panel';
import type { Presence } from '@/sync/types';
import { STAFF_PANEL_URL, checkStaffStatus, leaveCall, toggleDeafen, toggleMic, useCallControls, useStaffStatus } from '../seams';
import { useDismiss } from './floating';
import { useOwnProfile } from './use-user-profile';
import { VoiceSettingsPopover } from './voice-settings-popover';

const PRESENCES: readonly Presence[] = ['online', 'unavailable', 'offline'];

function StatusPopover({ userId, onClose, avatarButton }: { userId: string | null; onClose(): void; avatarButton: RefObject<HTMLElement | null> }) {
  const own = usePresenceStore((s) => (userId ? s.presenceByUser.get(userId) : undefined));
  const [presence, setPresence] = useState<Presence>(own?.presence ?? 'online');
  const [message, setMessage] = useState(own?.statusMsg ?? '');
  const ref = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  useDismiss([ref, avatarButton], onClose, false);
  useEffect(() => {
    if (!own?.statusMsg) return;
    const timer = setTimeout(() => field.current?.focus(), 50);
    return () => clearTimeout(timer);
    // Only when the popover opens.
  }, []);

  const save = () => {
    if (userId) usePresenceStore.getState().setOwnPresence(userId, presence, message || undefined);
    onClose();
  };
  return (
    <div ref={ref} className="absolute bottom-full left-2 z-50 mb-2 w-72 space-y-3 rounded-lg bg-bg-floating p-4 shadow-xl" data-status-popover="">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-semibold text-text-primary">Status setzen</h3>
        <button type="button" onClick={onClose} aria-label="×" className="text-text-muted hover:text-text-primary">
          ×
        </button>
      </div>
      <div className="space-y-1">
        {PRESENCES.map((p) => {
          const chosen = p === presence;
          return (
            <button
              key={p}
              type="button"
              onClick={() => setPresence(p)}
              className={`flex w-full items-center gap-2 rounded-sm border px-2 py-1.5 text-sm ${chosen ? '' : 'border-transparent hover:bg-bg-hover'}`}
              style={chosen ? { backgroundColor: `${PRESENCE_COLOR[p]}20`, borderColor: PRESENCE_COLOR[p] } : undefined}
              aria-pressed={chosen}
              data-presence-option={p}
            >
              <span className="size-2.5 rounded-full" style={{ backgroundColor: PRESENCE_COLOR[p] }} />
              <span className="flex-1 text-left text-text-primary">{PRESENCE_LABEL[p]}</span>
              {chosen && <span aria-hidden="true">✓</span>}
            </button>
          );
        })}
      </div>
      <label className="block">
        <span className="mb-1 block text-xs font-bold text-text-muted">Statusnachricht</span>
        <span className="flex items-center rounded-sm bg-bg-input pr-1">
          <input
            ref={field}
            value={message}
            maxLength={STATUS_MAX}
            placeholder="Was machst du gerade?"
            onChange={(e) => setMessage(e.target.value.slice(0, STATUS_MAX))}
            onKeyDown={(e) => {
              if (e.key === 'Enter') save();
            }}
            className="min-w-0 flex-1 bg-transparent px-2 py-1.5 text-sm text-text-primary outline-none"
            data-status-message=""
          />
          {message && (
            <button type="button" onClick={() => setMessage('')} aria-label="×" className="px-1 text-text-muted hover:text-text-primary">
              ×
            </button>
          )}
        </span>
        <span className="mt-1 block text-right text-xs text-text-muted" data-status-count="">
          {message.length}/50
        </span>
      </label>
      <button
        type="button"
        onClick={() => {
          onClose();
          useUiStore.getState().openModal('userSettings');
        }}
        className="w-full rounded-sm px-2 py-1.5 text-left text-sm text-text-secondary hover:bg-bg-hover"
      >
        Profil bearbeiten
      </button>
      <button
        type="button"
        onClick={save}
        className="w-full rounded-sm bg-accent px-2 py-1.5 text-sm font-medium text-white hover:bg-accent-hover"
        data-save-status=""
      >
        Status speichern
      </button>
    </div>
  );
}

function AdminPanelLink({ userId }: { userId: string | null }) {
  const { isStaff, staffRole } = useStaffStatus();
  useEffect(() => {
    if (userId) checkStaffStatus(userId);
  }, [userId]);
  if (!isStaff) return null;
  const pill = staffRole === 'admin' ? 'bg-red' : staffRole === 'support' ? 'bg-yellow' : staffRole === 'moderator' ? 'bg-accent' : 'bg-bg-active';
  return (
    <a
      href={STAFF_PANEL_URL}
      target="_blank"
      rel="noreferrer"
      className="group relative flex items-center gap-1 rounded-sm px-1 text-xs text-text-secondary hover:bg-bg-hover"
    >
      <Emoji emoji="⚡" size={14} />
      <span>Admin Panel</span>
      {staffRole && <span className={`rounded-full px-1.5 text-[10px] text-white ${pill}`}>{staffRole}</span>}
      <span className="pointer-events-none absolute bottom-full left-0 z-40 mb-2 hidden rounded-sm bg-bg-floating px-2 py-1 whitespace-nowrap group-hover:block">
        Admin Panel
        <br />
        Für {staffRole ?? ''}s
      </span>
    </a>
  );
}

function Arrow({ onClick, title, innerRef }: { onClick(): void; title: string; innerRef: RefObject<HTMLButtonElement | null> }) {
  return (
    <button
      ref={innerRef}
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      className="flex h-8 w-3 items-center justify-center text-text-muted hover:text-text-primary"
      data-voice-arrow=""
    >
      <svg viewBox="0 0 8 8" className="size-2" aria-hidden="true" fill="currentColor">
        <path d="M1 3l3 3 3-3z" />
      </svg>
    </button>
  );
}

const iconButton = (active: boolean) =>
  `flex size-8 items-center justify-center rounded-sm ${active ? 'text-red hover:bg-bg-hover' : 'text-text-secondary hover:bg-bg-hover hover:text-text-primary'}`;

export function UserPanel() {
  const { t } = useTranslation();
  const userId = useAuthStore((s) => s.userId);
  const storedName = useAuthStore((s) => s.displayName);
  const storedAvatar = useAuthStore((s) => s.avatarUrl);
  const own = usePresenceStore((s) => (userId ? s.presenceByUser.get(userId) : undefined));
  const call = useCallControls();
  const callRoomName = useRoomStore((s) => (call.activeCallRoomId ? s.rooms.get(call.activeCallRoomId)?.name : undefined));
  const [statusOpen, setStatusOpen] = useState(false);
  const [voiceOpen, setVoiceOpen] = useState(false);
  const avatarButton = useRef<HTMLButtonElement>(null);
  const arrowA = useRef<HTMLButtonElement>(null);
  const arrowB = useRef<HTMLButtonElement>(null);

  const { name, mxc, avatarUrl } = useOwnProfile(userId, storedName, storedAvatar);
  const presence: Presence = own?.presence ?? 'online';
  const connected = call.activeCallRoomId !== null && call.connectionState === 'connected';
  const voiceTitle = t('voice.voiceAndVideo');

  return (
    // No width of its own (w-0) but the column's (min-w-full): a long name is
    // cut within the column rather than widening it.
    <div className="relative flex h-13 w-0 min-w-full shrink-0 items-center gap-1 bg-bg-tertiary/60 px-2" data-user-panel="">
      <button
        ref={avatarButton}
        type="button"
        title={t('sidebar.statusAendern')}
        onClick={() => setStatusOpen((o) => !o)}
        className="flex min-w-0 items-center gap-2 rounded-sm p-1 text-left hover:bg-bg-hover"
        data-status-button=""
      >
        <Avatar name={name} url={avatarUrl} mxcUrl={mxc} size={32} presence={presence} />
        <span className="min-w-0">
          <span className="block truncate text-sm font-semibold text-text-primary" title={shownName(name)} data-panel-name="">
            <bdi>
              <NameText name={name} emojiSize={16} />
            </bdi>
          </span>
          <span className="flex items-center gap-1 truncate text-xs" style={{ color: PRESENCE_COLOR[presence] }} data-panel-status="">
            <span className="size-1.5 shrink-0 rounded-full" style={{ backgroundColor: PRESENCE_COLOR[presence] }} />
            <bdi className="truncate">{own?.statusMsg || PRESENCE_LABEL[presence]}</bdi>
          </span>
        </span>
      </button>
      {statusOpen && <StatusPopover userId={userId} onClose={() => setStatusOpen(false)} avatarButton={avatarButton} />}
      <div className="flex-1" />
      <div className="relative flex items-center">
        <button
          type="button"
          title={call.isMicMuted ? t('voice.unmute') : t('voice.mute')}
          onClick={toggleMic}
          className={iconButton(call.isMicMuted)}
          data-mic=""
        >
          <svg viewBox="0 0 16 16" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
            <rect x={6} y={2} width={4} height={8} rx={2} />
            <path d="M3.5 7.5a4.5 4.5 0 0 0 9 0M8 12v2" strokeLinecap="round" />
            {call.isMicMuted && <path d="M2.5 2.5l11 11" strokeLinecap="round" />}
          </svg>
        </button>
        <Arrow innerRef={arrowA} title={voiceTitle} onClick={() => setVoiceOpen((o) => !o)} />
        {voiceOpen && <VoiceSettingsPopover onClose={() => setVoiceOpen(false)} keepOpen={[arrowA, arrowB]} />}
      </div>
      <div className="flex items-center">
        <button
          type="button"
          title={call.isDeafened ? t('voice.undeafen') : t('voice.deafen')}
          onClick={toggleDeafen}
          className={iconButton(call.isDeafened)}
          data-deafen=""
        >
          <svg viewBox="0 0 16 16" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
            <path d="M3 9V8a5 5 0 0 1 10 0v1M3 9h2v4H3zM11 9h2v4h-2z" strokeLinejoin="round" />
            {call.isDeafened && <path d="M2.5 2.5l11 11" strokeLinecap="round" />}
          </svg>
        </button>
        <Arrow innerRef={arrowB} title={voiceTitle} onClick={() => setVoiceOpen((o) => !o)} />
      </div>
      {connected && (
        <>
          <div className="mx-1 h-6 w-px bg-bg-active" />
          <button
            type="button"
            title={t('voice.toChannel')}
            onClick={() => useRoomStore.getState().selectRoom(call.activeCallRoomId)}
            className="flex max-w-[120px] items-center gap-1 truncate text-xs text-green"
          >
            <span className="size-2 shrink-0 animate-pulse rounded-full bg-green" />
            <bdi className="truncate">#{callRoomName ?? 'Voice Channel'}</bdi>
          </button>
          <button type="button" title={t('voice.disconnect')} onClick={leaveCall} className={iconButton(true)}>
            ✕
          </button>
        </>
      )}
      <AdminPanelLink userId={userId} />
      <button
        type="button"
        title={t('settings.settings')}
        aria-label={t('settings.settings')}
        onClick={() => useUiStore.getState().openModal('settings')}
        className={iconButton(false)}
        data-open-settings=""
      >
        <svg viewBox="0 0 20 20" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.5}>
          <circle cx={10} cy={10} r={2.5} />
          <path
            d="M10 2.5v2M10 15.5v2M17.5 10h-2M4.5 10h-2M15.3 4.7l-1.4 1.4M6.1 13.9l-1.4 1.4M15.3 15.3l-1.4-1.4M6.1 6.1 4.7 4.7"
            strokeLinecap="round"
          />
        </svg>
      </button>
    </div>
  );
}
