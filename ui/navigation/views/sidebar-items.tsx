// The rows of the channel sidebar: channels (with the people in voice
// channels), direct messages with their partner, and invitations.

import { isolate, Name, NameText, shownName } from '@/shell/primitives/name';
import { memo, useRef, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Avatar } from '@/shell/primitives/avatar';
import { notifyFailure } from '@/shell/actions/action-result';
import { useUiStore } from '@/shell/stores/ui-store';
import { useChannelPrefsStore, useDmPartner, useRoomStore, usePresenceStore } from '@/sync';
import type { ChannelType, RoomSummary } from '@/sync/types';
import { useAuthStore } from '@/session';
import { useActiveCall, useConnectedHere, useVoiceOccupancy, type CallParticipant } from '../seams';
import { joinInvitedRoom } from '../actions/join-invited-room';
import { declineInvite } from '../actions/decline-invite';

export function countBadge(count: number): string {
  return count > 99 ? '99+' : String(count);
}

function Badge({ count }: { count: number }) {
  return (
    <span className="ml-auto min-w-4 shrink-0 rounded-full bg-red px-1.5 text-center text-[11px] leading-4 font-semibold text-white" data-badge="">
      {countBadge(count)}
    </span>
  );
}

function openMenu(e: MouseEvent, roomId: string): void {
  e.preventDefault();
  useUiStore.getState().openContextMenu(roomId, e.clientX, e.clientY);
}

function MicIcon({ className }: { className: string }) {
  return (
    <svg viewBox="0 0 16 16" className={className} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
      <rect x={6} y={2} width={4} height={8} rx={2} />
      <path d="M3.5 7.5a4.5 4.5 0 0 0 9 0M8 12v2" strokeLinecap="round" />
    </svg>
  );
}

function MutedBell() {
  return (
    <svg
      viewBox="0 0 16 16"
      className="ml-auto size-3.5 shrink-0 text-text-muted"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.4}
      data-muted=""
    >
      <path d="M4 11V7a4 4 0 0 1 8 0v4l1 1H3zM6.5 13.5a1.5 1.5 0 0 0 3 0M2.5 2.5l11 11" strokeLinecap="round" />
    </svg>
  );
}

export function VoiceParticipantItem({ participant }: { participant: CallParticipant }) {
  const own = useAuthStore((s) => s.userId) === participant.userId;
  return (
    <div className="flex items-center gap-2 py-0.5 pr-2 pl-8 text-sm text-text-secondary" data-participant={participant.userId}>
      <Avatar name={participant.displayName} url={participant.avatarUrl} mxcUrl={participant.mxcAvatarUrl} size={20} />
      <span className="truncate">{participant.displayName}</span>
      {own && <span className="ml-1 text-xs text-text-muted">(You)</span>}
      {participant.isAudioMuted && (
        <svg viewBox="0 0 16 16" className="size-3.5 shrink-0 text-red" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
          <rect x={6} y={2} width={4} height={8} rx={2} />
          <path d="M2.5 2.5l11 11" strokeLinecap="round" />
        </svg>
      )}
    </div>
  );
}

function VoicePeople({ roomId, live }: { roomId: string; live: boolean }) {
  const call = useActiveCall();
  const occupancy = useVoiceOccupancy(roomId);
  const people = live && call.participants.length > 0 ? call.participants : occupancy;
  if (people.length === 0) return null;
  return (
    <div>
      {people.map((p) => (
        <VoiceParticipantItem key={p.feedId ?? p.userId} participant={p} />
      ))}
    </div>
  );
}

export interface ChannelItemProps {
  roomId: string;
  name: string;
  channelType: ChannelType;
  unreadCount: number;
  isSelected: boolean;
  onClick(): void;
  /** Drag markers: the row's section and place in it. */
  sectionId?: string;
  index?: number;
  /** A manager's row: the press that may start a drag, and what the drag draws on it. */
  drag?: RowDrag;
}

export interface RowDrag {
  onMouseDown(e: MouseEvent): void;
  dragging: boolean;
  /** The drop line at the row's top or bottom edge. */
  line: 'top' | 'bottom' | null;
}

export const ChannelItem = memo(function ChannelItem({
  roomId,
  name,
  channelType,
  unreadCount,
  isSelected,
  onClick,
  sectionId,
  index,
  drag,
}: ChannelItemProps) {
  const muted = useChannelPrefsStore((s) => s.prefs[roomId]?.isMuted === true);
  const connectedHere = useConnectedHere(roomId);
  const hasUnread = !muted && unreadCount > 0;
  const voice = channelType === 'voice';
  const live = voice && connectedHere;
  return (
    <div
      data-channel-id={roomId}
      data-channel-cat={sectionId}
      data-channel-idx={index}
      onMouseDown={drag?.onMouseDown}
      className={drag ? `relative cursor-grab active:cursor-grabbing ${drag.dragging ? 'opacity-40' : ''}` : undefined}
      data-dragging={drag?.dragging ? '' : undefined}
    >
      {drag?.line && (
        <span
          className={`pointer-events-none absolute inset-x-0 h-0.5 bg-accent ${drag.line === 'top' ? 'top-0' : 'bottom-0'}`}
          data-drop-line={drag.line}
        />
      )}
      <button
        type="button"
        onClick={onClick}
        onContextMenu={(e) => openMenu(e, roomId)}
        className={`flex w-full items-center gap-1.5 rounded-sm px-2 py-1.5 text-left text-sm ${drag ? 'cursor-[inherit]' : ''} ${
          isSelected
            ? 'bg-bg-active text-text-primary'
            : hasUnread
              ? 'text-text-primary hover:bg-bg-hover'
              : 'text-text-muted hover:bg-bg-hover hover:text-text-secondary'
        }`}
        data-selected={isSelected ? '' : undefined}
        data-unread={hasUnread ? '' : undefined}
      >
        {voice ? (
          <MicIcon className={`size-4 shrink-0 ${live ? 'text-green' : 'text-text-muted'}`} />
        ) : (
          <span className="w-4 shrink-0 text-center text-text-muted">#</span>
        )}
        <Name className={hasUnread && !isSelected ? 'font-bold' : ''} emojiSize={16} data-channel-label="">
          {name}
        </Name>
        {muted ? (
          <MutedBell />
        ) : live ? (
          <span className="ml-auto text-[11px] font-bold text-green">LIVE</span>
        ) : hasUnread ? (
          <Badge count={unreadCount} />
        ) : null}
      </button>
      {voice && <VoicePeople roomId={roomId} live={live} />}
    </div>
  );
});

function useDmPreview(roomId: string): string {
  const { t } = useTranslation();
  const kind = useRoomStore((s) => s.rooms.get(roomId)?.lastMessageKind ?? 'none');
  const body = useRoomStore((s) => s.rooms.get(roomId)?.lastMessageBody ?? '');
  // The library's own text for a message it could not decrypt is not for the user.
  if (kind === 'undecryptable') return t('chat.unableToDecrypt');
  if (kind === 'deleted') return t('chat.messageWasDeleted');
  return kind === 'text' ? body : '';
}

export interface DmItemProps {
  roomId: string;
  name: string;
  unreadCount: number;
  isSelected: boolean;
  onClick(): void;
}

export const DmItem = memo(function DmItem({ roomId, name, unreadCount, isSelected, onClick }: DmItemProps) {
  const partner = useDmPartner(roomId);
  const presence = usePresenceStore((s) => (partner ? s.presenceByUser.get(partner.userId)?.presence : undefined)) ?? 'offline';
  const preview = useDmPreview(roomId);
  const shown = partner?.displayName ?? name;
  const hasUnread = unreadCount > 0;
  return (
    <button
      type="button"
      onClick={onClick}
      onContextMenu={(e) => openMenu(e, roomId)}
      className={`flex w-full items-center gap-3 rounded-sm px-2 py-1.5 text-left ${isSelected ? 'bg-bg-active text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
      data-dm-id={roomId}
      data-selected={isSelected ? '' : undefined}
    >
      <Avatar name={shown} url={partner?.avatarUrl} mxcUrl={partner?.mxcAvatarUrl} size={32} presence={presence} />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className={`truncate text-sm ${hasUnread && !isSelected ? 'font-bold text-text-primary' : ''}`}>
          <NameText name={shown} emojiSize={16} />
        </span>
        {preview && (
          <span className="truncate text-xs text-text-muted" data-preview="">
            {preview}
          </span>
        )}
      </span>
      {hasUnread && <Badge count={unreadCount} />}
    </button>
  );
});

type InviteWork = 'accept' | 'decline' | null;

function Spinner() {
  return <span className="block size-3 animate-spin rounded-full border-2 border-current border-t-transparent" aria-hidden="true" />;
}

/** The inviter on hover: the name they gave themselves and their id, or the id alone. */
function inviterTitle(userId: string, name: string | null): string {
  return name ? `${isolate(shownName(name))} (${userId})` : userId;
}

export const InviteItem = memo(function InviteItem({ invite }: { invite: RoomSummary }) {
  const { t } = useTranslation();
  const [working, setWorking] = useState<InviteWork>(null);
  const [done, setDone] = useState(false);
  // Set at the press itself, so a second press in the same moment finds it.
  const busy = useRef(false);

  const run = async (kind: 'accept' | 'decline') => {
    if (busy.current || done) return;
    busy.current = true;
    setWorking(kind);
    const result = notifyFailure(await (kind === 'accept' ? joinInvitedRoom : declineInvite)(invite.roomId));
    if (result.ok) {
      setDone(true);
      return;
    }
    busy.current = false;
    setWorking(null);
  };

  const disabled = working !== null || done;
  const circle = 'flex size-7 items-center justify-center rounded-full bg-bg-input disabled:opacity-60';
  return (
    <div className="flex items-center gap-2 rounded-sm px-2 py-1.5" data-invite={invite.roomId}>
      <Avatar name={invite.name} url={invite.avatarUrl} mxcUrl={invite.mxcAvatarUrl} size={32} />
      <span className="flex min-w-0 flex-1 flex-col">
        <Name className="text-sm text-text-primary" emojiSize={16}>
          {invite.name}
        </Name>
        {invite.inviteSender && (
          // "from " always shows; the name takes the rest of the line and is cut at its end.
          <span
            className="flex min-w-0 text-xs text-text-muted"
            title={inviterTitle(invite.inviteSender, invite.inviteSenderName)}
            data-invite-sender=""
          >
            <span className="shrink-0 whitespace-pre">from </span>
            <Name>{invite.inviteSenderName ?? invite.inviteSender}</Name>
          </span>
        )}
      </span>
      <button
        type="button"
        title={t('invite.accept')}
        aria-label={t('invite.accept')}
        disabled={disabled}
        onClick={() => void run('accept')}
        className={`${circle} text-green hover:bg-green/20`}
        data-accept=""
      >
        {working === 'accept' ? (
          <Spinner />
        ) : (
          <svg viewBox="0 0 16 16" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8}>
            <path d="M3.5 8.5l3 3 6-7" strokeLinecap="round" strokeLinejoin="round" />
          </svg>
        )}
      </button>
      <button
        type="button"
        title={t('invite.decline')}
        aria-label={t('invite.decline')}
        disabled={disabled}
        onClick={() => void run('decline')}
        className={`${circle} text-red hover:bg-red/20`}
        data-decline=""
      >
        {working === 'decline' ? (
          <Spinner />
        ) : (
          <svg viewBox="0 0 16 16" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8}>
            <path d="M4 4l8 8M12 4l-8 8" strokeLinecap="round" />
          </svg>
        )}
      </button>
    </div>
  );
});
