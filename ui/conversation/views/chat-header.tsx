// The bar above a text room's timeline: the channel's name and topic, or the
// direct-message partner with their presence, and the buttons for the room's
// search, its pinned messages, its settings and the member list.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Avatar } from '@/shell/primitives/avatar';
import { NameText } from '@/shell/primitives/name';
import { useUiStore } from '@/shell/stores/ui-store';
import { useDmPartner, useRoomStore, usePresenceStore } from '@/sync';
import type { Presence } from '@/sync/types';
import { GearIcon, PeopleIcon, PinIcon, SearchIcon } from './icons';
import { MessageSearchPopover } from './message-search-popover';
import { PinnedMessagesPopover } from './pinned-messages-popover';

export interface ChatHeaderProps {
  name: string;
  topic: string | null;
  isDm: boolean;
  roomId: string | null;
}

const PRESENCE: Record<Presence, { text: string; className: string }> = {
  online: { text: 'Online', className: 'text-green' },
  unavailable: { text: 'Idle', className: 'text-yellow' },
  offline: { text: 'Offline', className: 'text-text-muted' },
};

function Divider() {
  return <span className="h-6 w-px shrink-0 bg-bg-active" />;
}

function HeaderButton({
  title,
  active,
  onClick,
  children,
  name,
}: {
  title: string;
  active: boolean;
  onClick(): void;
  children: ReactNode;
  name: string;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={active}
      className={`rounded-sm p-1 ${active ? 'text-text-primary' : 'text-text-muted hover:text-text-secondary'}`}
      onClick={onClick}
      data-header-button={name}
    >
      {children}
    </button>
  );
}

type Open = 'search' | 'pins' | null;

export function ChatHeader({ name, topic, isDm, roomId }: ChatHeaderProps) {
  const { t } = useTranslation();
  // The other person of a direct message (the invitee of a new one), never the user.
  const partner = useDmPartner(isDm ? roomId : null);
  const presence: Presence = usePresenceStore((s) => (partner ? s.presenceByUser.get(partner.userId)?.presence : undefined)) ?? 'offline';
  const showMemberSidebar = useUiStore((s) => s.showMemberSidebar);
  const selectedRoomId = useRoomStore((s) => s.selectedRoomId);
  const [open, setOpen] = useState<Open>(null);
  const searchRef = useRef<HTMLDivElement>(null);
  const pinsRef = useRef<HTMLDivElement>(null);

  // A press outside the open popover and its button closes it.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const box = open === 'search' ? searchRef.current : pinsRef.current;
      if (box && e.target instanceof Node && box.contains(e.target)) return;
      setOpen(null);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const toggle = (which: 'search' | 'pins') => setOpen((o) => (o === which ? null : which));
  const popoverRoom = selectedRoomId;
  const close = () => setOpen(null);

  return (
    <div className="relative z-10 flex h-12 shrink-0 items-center gap-2 border-b border-bg-tertiary px-4 shadow-sm" data-region="ChatHeader">
      <div className="flex min-w-0 flex-1 items-center gap-2">
        {partner ? (
          <>
            <Avatar
              name={partner.displayName || partner.userId}
              url={partner.avatarUrl}
              mxcUrl={partner.mxcAvatarUrl}
              size={24}
              presence={presence}
            />
            <span className="truncate font-semibold whitespace-nowrap text-text-primary" dir="auto" data-room-name="">
              {partner.displayName || partner.userId}
            </span>
            <Divider />
            <span className={`shrink-0 text-sm ${PRESENCE[presence].className}`} data-partner-presence={presence}>
              {PRESENCE[presence].text}
            </span>
          </>
        ) : (
          <>
            <span className="text-xl text-text-muted">#</span>
            <span className="truncate font-semibold whitespace-nowrap text-text-primary" dir="auto" data-room-name="">
              <NameText name={name} emojiSize={18} />
            </span>
            {topic && (
              <>
                <Divider />
                <span className="min-w-0 truncate text-sm whitespace-nowrap text-text-muted" dir="auto" data-room-topic="">
                  {topic}
                </span>
              </>
            )}
          </>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-3">
        <div ref={searchRef} className="relative flex">
          <HeaderButton name="search" title={t('voice.searchMessages')} active={open === 'search'} onClick={() => toggle('search')}>
            <SearchIcon />
          </HeaderButton>
          {open === 'search' && popoverRoom && (
            <div className="absolute top-full right-0 mt-2">
              <MessageSearchPopover roomId={popoverRoom} onClose={close} />
            </div>
          )}
        </div>
        <div ref={pinsRef} className="relative flex">
          <HeaderButton name="pins" title={t('voice.pinnedMessages')} active={open === 'pins'} onClick={() => toggle('pins')}>
            <PinIcon />
          </HeaderButton>
          {open === 'pins' && popoverRoom && (
            <div className="absolute top-full right-0 mt-2">
              <PinnedMessagesPopover roomId={popoverRoom} onClose={close} />
            </div>
          )}
        </div>
        <HeaderButton
          name="settings"
          title={t('settings.channelSettings')}
          active={false}
          onClick={() => useUiStore.getState().openModal('roomSettings')}
        >
          <GearIcon />
        </HeaderButton>
        <HeaderButton
          name="members"
          title={t('voice.toggleMemberList')}
          active={showMemberSidebar}
          onClick={() => useUiStore.getState().toggleMemberSidebar()}
        >
          <PeopleIcon />
        </HeaderButton>
      </div>
    </div>
  );
}
