// The space rail: Home, one icon per space, and the button that creates a
// space; each with its unread badge. A right click on a space opens its menu.

import { isolate } from '@/shell/primitives/name';
import { memo, useMemo, useState, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useUiStore } from '@/shell/stores/ui-store';
import { avatarColor, initialsOf } from '@/shell/primitives/logic/avatar-color';
import { useRoomStore } from '@/sync';
import { badgeText, markerHeight, railTotals } from '../logic/rail';
import { useThumbnail } from '@/shell/slots/thumbnail';
import { pictureSource } from '@/shell/primitives/avatar';
import { copyText } from '../clipboard';
import { FloatingMenu, MenuDivider, MenuItem } from './floating';

function RailBadge({ total }: { total: number }) {
  return (
    <span
      className="pointer-events-none absolute -right-1 -bottom-1 min-w-5 rounded-full border-4 border-bg-tertiary bg-red px-1 text-center text-[11px] leading-3 font-bold text-white"
      data-rail-badge=""
    >
      {badgeText(total)}
    </span>
  );
}

function RailEntry({ selected, total, children }: { selected: boolean; total: number; children: ReactNode }) {
  const h = markerHeight(selected, total);
  return (
    <div className="group relative flex w-full justify-center">
      <span
        className={`absolute top-1/2 left-0 w-1 -translate-y-1/2 rounded-r bg-text-primary transition-all ${h === 0 ? 'h-0 group-hover:h-5' : ''}`}
        style={h === 0 ? undefined : { height: h }}
        aria-hidden="true"
        data-rail-marker={h}
      />
      <div className="relative">
        {children}
        {!selected && total > 0 && <RailBadge total={total} />}
      </div>
    </div>
  );
}

export interface ServerIconProps {
  name: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  isSelected: boolean;
  unreadCount: number;
  onClick(): void;
  onContextMenu?(e: MouseEvent): void;
  spaceId?: string;
}

export const ServerIcon = memo(function ServerIcon({ name, avatarUrl, mxcAvatarUrl, isSelected, onClick, onContextMenu, spaceId }: ServerIconProps) {
  const thumbnail = useThumbnail(mxcAvatarUrl, 96, 96);
  const source = pictureSource(mxcAvatarUrl, thumbnail.url, avatarUrl);
  // A failed picture is remembered until the source changes.
  const [failed, setFailed] = useState<string | null>(null);
  const showPicture = source !== null && failed !== source;
  return (
    <button
      type="button"
      title={isolate(name)}
      aria-label={name}
      aria-pressed={isSelected}
      onClick={onClick}
      onContextMenu={onContextMenu}
      className={`peer flex size-12 items-center justify-center overflow-hidden text-sm font-semibold text-white transition-all ${
        isSelected ? 'rounded-2xl bg-accent' : 'rounded-3xl hover:rounded-2xl'
      }`}
      style={!isSelected && !showPicture && !thumbnail.loading ? { backgroundColor: avatarColor(name) } : undefined}
      data-space-icon={spaceId}
      data-selected={isSelected ? '' : undefined}
    >
      {showPicture ? (
        <img src={source} alt="" className="size-full object-cover" onError={() => setFailed(source)} />
      ) : thumbnail.loading ? (
        <span className="size-full animate-pulse bg-bg-secondary" />
      ) : (
        <bdi className="truncate">{initialsOf(name)}</bdi>
      )}
    </button>
  );
});

function Tooltip({ text }: { text: string }) {
  return (
    <span className="pointer-events-none absolute top-1/2 left-full z-40 ml-3 hidden max-w-60 -translate-y-1/2 truncate rounded-sm bg-bg-floating px-3 py-1.5 text-sm font-semibold whitespace-nowrap text-text-primary shadow-lg group-hover:block">
      <bdi>{text}</bdi>
    </span>
  );
}

export function ServerContextMenu() {
  const { t } = useTranslation();
  const menu = useUiStore((s) => s.spaceContextMenu);
  const hidden = useRoomStore((s) => (menu ? s.hiddenSpaceIds.includes(menu.spaceId) : false));
  if (!menu) return null;
  const ui = useUiStore.getState();
  const close = () => ui.closeSpaceContextMenu();
  const openSettings = () => {
    useRoomStore.getState().selectSpace(menu.spaceId);
    close();
    ui.openModal('spaceSettings');
  };
  return (
    <FloatingMenu x={menu.x} y={menu.y} onClose={close} label="space">
      <MenuItem onClick={openSettings}>{t('space.invite')}</MenuItem>
      <MenuItem onClick={openSettings}>{t('space.spaceSettings')}</MenuItem>
      <MenuItem
        onClick={() => {
          copyText(menu.spaceId);
          close();
        }}
      >
        {t('space.copyId')}
      </MenuItem>
      <MenuDivider />
      <MenuItem
        onClick={() => {
          useRoomStore.getState().toggleHideSpace(menu.spaceId);
          close();
        }}
      >
        {hidden ? t('space.unhideSpace') : t('space.hideSpace')}
      </MenuItem>
    </FloatingMenu>
  );
}

export function ServerSidebar() {
  const { t } = useTranslation();
  const rooms = useRoomStore((s) => s.rooms);
  const selectedSpaceId = useRoomStore((s) => s.selectedSpaceId);
  const hiddenSpaceIds = useRoomStore((s) => s.hiddenSpaceIds);
  const totals = useMemo(() => railTotals(rooms.values()), [rooms]);
  const spaces = useMemo(() => [...rooms.values()].filter((r) => r.isSpace && !hiddenSpaceIds.includes(r.roomId)), [rooms, hiddenSpaceIds]);
  const select = (id: string | null) => useRoomStore.getState().selectSpace(id);
  const homeSelected = selectedSpaceId === null;

  return (
    <nav
      className="flex w-[72px] shrink-0 flex-col items-center gap-2 overflow-y-auto bg-bg-tertiary py-3 [scrollbar-width:none]"
      aria-label="Servers"
      data-space-rail=""
    >
      <RailEntry selected={homeSelected} total={totals.home}>
        <button
          type="button"
          title="Home"
          aria-label="Home"
          aria-pressed={homeSelected}
          onClick={() => select(null)}
          className={`flex size-12 items-center justify-center transition-all ${
            homeSelected
              ? 'rounded-2xl bg-accent text-white'
              : 'rounded-3xl bg-bg-primary text-text-secondary hover:rounded-2xl hover:bg-accent hover:text-white'
          }`}
          data-rail-home=""
        >
          <svg viewBox="0 0 24 24" className="size-6" aria-hidden="true" fill="currentColor">
            <path d="M12 3 2.5 11.2l1.3 1.5L5 11.7V20h5v-5h4v5h5v-8.3l1.2 1 1.3-1.5z" />
          </svg>
        </button>
      </RailEntry>
      <div className="h-0.5 w-8 shrink-0 rounded-full bg-bg-active" />
      {spaces.map((space) => {
        const selected = space.roomId === selectedSpaceId;
        return (
          <RailEntry key={space.roomId} selected={selected} total={totals.bySpace.get(space.roomId) ?? 0}>
            <ServerIcon
              spaceId={space.roomId}
              name={space.name}
              avatarUrl={space.avatarUrl}
              mxcAvatarUrl={space.mxcAvatarUrl}
              isSelected={selected}
              unreadCount={totals.bySpace.get(space.roomId) ?? 0}
              onClick={() => select(space.roomId)}
              onContextMenu={(e) => {
                e.preventDefault();
                useUiStore.getState().openSpaceContextMenu(space.roomId, e.clientX, e.clientY);
              }}
            />
            <Tooltip text={space.name} />
          </RailEntry>
        );
      })}
      <button
        type="button"
        title={t('sidebar.createSpace')}
        aria-label={t('sidebar.createSpace')}
        onClick={() => useUiStore.getState().openModal('createSpace')}
        className="flex size-12 shrink-0 items-center justify-center rounded-3xl bg-bg-primary text-2xl text-green transition-all hover:rounded-2xl hover:bg-green hover:text-white"
        data-create-space=""
      >
        +
      </button>
      <ServerContextMenu />
    </nav>
  );
}
