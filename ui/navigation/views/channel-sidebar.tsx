// The channel list: invitations, then for Home the direct messages and the
// rooms outside any space, for a space its favourites and sections. Managers
// of a space create, rename and delete its custom sections.

import { Name, NameText } from '@/shell/primitives/name';
import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { OverlaySlot } from '@/shell/slots/panels';
import { useUiStore } from '@/shell/stores/ui-store';
import { useRoomStore, useChannelPrefsStore, useCategoryStore, newCategoryId } from '@/sync';
import type { Category, RoomSummary } from '@/sync/types';
import { i18n } from '@/shell/i18n/localisation';
import { useStoredChannelOrder } from '../channel-order-store';
import { useChannelDragAndDrop, type ChannelDragController } from './use-channel-drag';
import { orderWithNewSection, sidebarLists, type SidebarSection, type SpaceLists } from '../logic/sidebar-lists';
import { ChannelItem, DmItem, InviteItem, type RowDrag } from './sidebar-items';

const selectRoom = (roomId: string) => useRoomStore.getState().selectRoom(roomId);

function Caret({ collapsed }: { collapsed: boolean }) {
  return (
    <svg
      viewBox="0 0 12 12"
      className={`size-3 shrink-0 transition-transform ${collapsed ? '-rotate-90' : ''}`}
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
    >
      <path d="M3 4.5l3 3 3-3" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function Heading({ children, className = '' }: { children: ReactNode; className?: string }) {
  return <div className={`px-2 pt-4 pb-1 text-xs font-semibold tracking-wide text-text-muted uppercase ${className}`}>{children}</div>;
}

function CollapsibleHeading({
  collapsed,
  onToggle,
  children,
  className = '',
}: {
  collapsed: boolean;
  onToggle(): void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <button
      type="button"
      onClick={onToggle}
      className={`flex w-full items-center gap-1 px-1 pt-4 pb-1 text-left text-xs font-semibold tracking-wide uppercase hover:text-text-secondary ${className}`}
      aria-expanded={!collapsed}
    >
      <Caret collapsed={collapsed} />
      {children}
    </button>
  );
}

function channelRow(r: RoomSummary, selectedRoomId: string | null, sectionId?: string, index?: number, drag?: RowDrag) {
  return (
    <ChannelItem
      key={r.roomId}
      roomId={r.roomId}
      name={r.name}
      channelType={r.channelType}
      unreadCount={r.unreadCount}
      isSelected={r.roomId === selectedRoomId}
      onClick={() => selectRoom(r.roomId)}
      sectionId={sectionId}
      index={index}
      drag={drag}
    />
  );
}

/** What a manager's drag draws on the row at `index` of a section of `count` rows. */
function rowDrag(drag: ChannelDragController, roomId: string, sectionId: string, index: number, count: number): RowDrag {
  const target = drag.draggingId !== null && drag.draggingId !== roomId ? drag.dragOverTarget : null;
  let line: RowDrag['line'] = null;
  if (target?.catId === sectionId) {
    if (target.index === index) line = 'top';
    else if (target.index === count && index === count - 1) line = 'bottom';
  }
  return { onMouseDown: (e) => drag.handleChannelMouseDown(e, roomId, sectionId), dragging: drag.draggingId === roomId, line };
}

function HomeBody({ lists, selectedRoomId }: { lists: Extract<ReturnType<typeof sidebarLists>, { kind: 'home' }>; selectedRoomId: string | null }) {
  const { t } = useTranslation();
  const [channelsCollapsed, setChannelsCollapsed] = useState(false);
  const { dms, channels, invites } = lists;
  return (
    <>
      {dms.length === 0 && channels.length === 0 && invites.length === 0 && <p className="px-2 py-4 text-sm text-text-muted">No conversations yet</p>}
      <Heading>
        {t('nav.directMessages')} — {dms.length}
      </Heading>
      {dms.map((r) => (
        <DmItem
          key={r.roomId}
          roomId={r.roomId}
          name={r.name}
          unreadCount={r.unreadCount}
          isSelected={r.roomId === selectedRoomId}
          onClick={() => selectRoom(r.roomId)}
        />
      ))}
      <CollapsibleHeading collapsed={channelsCollapsed} onToggle={() => setChannelsCollapsed((c) => !c)} className="text-text-muted">
        Channels — {channels.length}
      </CollapsibleHeading>
      {!channelsCollapsed && channels.map((r) => channelRow(r, selectedRoomId))}
    </>
  );
}

interface SectionProps {
  section: SidebarSection;
  index: number;
  collapsed: boolean;
  onToggle(): void;
  manager: boolean;
  selectedRoomId: string | null;
  renaming: boolean;
  onStartRename(): void;
  onRename(name: string): boolean;
  onEndRename(): void;
  onDelete(): void;
  /** Present for managers. */
  drag?: ChannelDragController;
  /** The number of shown sections (for the line after the last one). */
  sectionCount: number;
}

function SectionBlock({
  section,
  index,
  collapsed,
  onToggle,
  manager,
  selectedRoomId,
  renaming,
  onStartRename,
  onRename,
  onEndRename,
  onDelete,
  drag,
  sectionCount,
}: SectionProps) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(section.name ?? '');
  // Escape or a saved name ends renaming; the field's blur that follows must not save.
  const cancelled = useRef(false);
  const title = section.kind === 'text' ? t('channels.textChannels') : section.kind === 'voice' ? t('channels.voiceChannels') : (section.name ?? '');
  const hint =
    section.kind === 'text' ? t('channels.noTextChannels') : section.kind === 'voice' ? t('channels.noVoiceChannels') : t('channels.dragHere');

  const renameKeys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      if (onRename(draft)) cancelled.current = true;
    } else if (e.key === 'Escape') {
      cancelled.current = true;
      onEndRename();
    }
  };

  return (
    <div
      data-section-id={section.id}
      data-section-idx={index}
      data-section-count={section.rooms.length}
      className={`relative ${drag?.draggingSectionId === section.id ? 'opacity-40' : ''}`}
    >
      {drag && drag.draggingSectionId !== null && drag.draggingSectionId !== section.id && drag.sectionDropIndex === index && (
        <span className="pointer-events-none absolute inset-x-0 top-0 h-0.5 bg-accent" data-section-drop-line="top" />
      )}
      {drag && drag.draggingSectionId !== null && drag.sectionDropIndex === sectionCount && index === sectionCount - 1 && (
        <span className="pointer-events-none absolute inset-x-0 bottom-0 h-0.5 bg-accent" data-section-drop-line="bottom" />
      )}
      <div
        className={`group flex items-center text-text-muted ${drag ? 'px-1.5 pt-1 pb-1' : 'pr-2'}`}
        onMouseDown={drag ? (e) => drag.handleSectionMouseDown(e, section.id) : undefined}
        data-section-heading={section.id}
      >
        {renaming ? (
          <input
            autoFocus
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={renameKeys}
            onBlur={() => {
              if (!cancelled.current) onRename(draft);
            }}
            className="mx-1 mt-3 mb-1 min-w-0 flex-1 rounded-sm bg-bg-input px-2 py-1 text-xs text-text-primary outline-none"
            data-rename-section={section.id}
          />
        ) : (
          <button
            type="button"
            onClick={onToggle}
            onDoubleClick={() => {
              if (manager && section.kind === 'custom') {
                cancelled.current = false;
                setDraft(section.name ?? '');
                onStartRename();
              }
            }}
            className={`flex min-w-0 flex-1 items-center gap-1 px-1 ${drag ? 'pt-3 pb-0' : 'pt-4 pb-1'} text-left text-xs font-semibold tracking-wide uppercase hover:text-text-secondary`}
            aria-expanded={!collapsed}
            data-section-title={section.id}
          >
            <Caret collapsed={collapsed} />
            <Name emojiSize={14}>{title}</Name>
          </button>
        )}
        {manager && !renaming && (
          <span className="hidden items-center gap-1 pt-3 group-hover:flex">
            <span
              role="button"
              tabIndex={0}
              title={t('channels.createChannel')}
              className="cursor-pointer px-1 text-base leading-none hover:text-text-primary"
              onClick={() => useUiStore.getState().openModal('createRoom')}
              data-create-channel=""
            >
              +
            </span>
            {section.kind === 'custom' && (
              <span
                role="button"
                tabIndex={0}
                title={t('sidebar.deleteSection')}
                className="cursor-pointer px-1 text-sm leading-none hover:text-red"
                onClick={onDelete}
                data-delete-section={section.id}
              >
                ×
              </span>
            )}
          </span>
        )}
      </div>
      {!collapsed &&
        (section.rooms.length > 0 ? (
          section.rooms.map((r, i) =>
            channelRow(r, selectedRoomId, section.id, i, drag ? rowDrag(drag, r.roomId, section.id, i, section.rooms.length) : undefined),
          )
        ) : (
          <p
            className={`px-3 py-1 text-xs text-text-muted ${section.kind === 'custom' ? 'italic' : ''} ${
              drag?.draggingId && drag.dragOverTarget?.catId === section.id ? 'rounded-sm bg-accent/20 text-accent' : ''
            }`}
            data-empty-section={section.id}
          >
            {hint}
          </p>
        ))}
    </div>
  );
}

function SectionCreator({ onCreate }: { onCreate(name: string): void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const close = () => {
    setOpen(false);
    setName('');
  };
  const create = () => {
    if (!name.trim()) return;
    onCreate(name.trim());
    close();
  };
  if (!open) {
    return (
      <button
        type="button"
        onClick={() => setOpen(true)}
        className="mt-3 w-full rounded-sm px-2 py-1.5 text-left text-xs text-text-muted hover:bg-bg-hover hover:text-text-secondary"
        data-create-section=""
      >
        + {t('channels.createSection')}
      </button>
    );
  }
  return (
    <div className="mt-3 flex gap-1 px-1">
      <input
        autoFocus
        value={name}
        placeholder="Section name"
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') create();
          else if (e.key === 'Escape') close();
        }}
        className="min-w-0 flex-1 rounded-sm bg-bg-input px-2 py-1 text-xs text-text-primary outline-none"
        data-section-name=""
      />
      <button
        type="button"
        disabled={!name.trim()}
        onClick={create}
        className="rounded-sm bg-accent px-2 py-1 text-xs text-white disabled:opacity-50"
      >
        Add
      </button>
    </div>
  );
}

function SpaceBody({
  lists,
  spaceId,
  categories,
  selectedRoomId,
  drag,
}: {
  lists: SpaceLists;
  spaceId: string;
  categories: Category[];
  selectedRoomId: string | null;
  drag?: ChannelDragController;
}) {
  const { t } = useTranslation();
  const [favoritesCollapsed, setFavoritesCollapsed] = useState(false);
  const [collapsed, setCollapsed] = useState<Record<string, true>>({});
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const save = useCategoryStore.getState().saveCategories;

  const toggle = (id: string) =>
    setCollapsed((c) => {
      const next = { ...c };
      if (next[id]) delete next[id];
      else next[id] = true;
      return next;
    });

  const create = (name: string) => {
    const category: Category = { id: newCategoryId(), name, channelIds: [] };
    void save(spaceId, [...categories, category], orderWithNewSection(lists.sectionOrder, category.id));
  };
  const rename = (id: string, text: string): boolean => {
    const name = text.trim();
    if (!name) return false;
    void save(
      spaceId,
      categories.map((c) => (c.id === id ? { ...c, name } : c)),
    );
    setRenamingId(null);
    return true;
  };
  const remove = (id: string) => {
    void save(
      spaceId,
      categories.filter((c) => c.id !== id),
      lists.sectionOrder.filter((s) => s !== id),
    );
  };

  return (
    <>
      {lists.visibleCount === 0 && lists.invites.length === 0 && <p className="px-2 py-4 text-sm text-text-muted">No channels</p>}
      {lists.favorites.length > 0 && (
        <div data-favorites="">
          <CollapsibleHeading collapsed={favoritesCollapsed} onToggle={() => setFavoritesCollapsed((c) => !c)} className="text-yellow">
            {t('channels.favorites')} — {lists.favorites.length}
          </CollapsibleHeading>
          {!favoritesCollapsed && lists.favorites.map((r) => channelRow(r, selectedRoomId))}
        </div>
      )}
      {lists.sections.map((section, index) => (
        <SectionBlock
          key={section.id}
          section={section}
          index={index}
          collapsed={collapsed[section.id] === true}
          onToggle={() => toggle(section.id)}
          manager={lists.manager}
          selectedRoomId={selectedRoomId}
          renaming={renamingId === section.id}
          onStartRename={() => setRenamingId(section.id)}
          onRename={(text) => rename(section.id, text)}
          onEndRename={() => setRenamingId(null)}
          onDelete={() => remove(section.id)}
          drag={drag}
          sectionCount={lists.sections.length}
        />
      ))}
      {lists.manager && <SectionCreator onCreate={create} />}
    </>
  );
}

const NO_CATEGORIES: Category[] = [];
const NO_ORDER: string[] = [];

export function ChannelSidebar({ variant }: { variant?: 'full' }) {
  const { t } = useTranslation();
  const rooms = useRoomStore((s) => s.rooms);
  const spaceId = useRoomStore((s) => s.selectedSpaceId);
  const selectedRoomId = useRoomStore((s) => s.selectedRoomId);
  const prefs = useChannelPrefsStore((s) => s.prefs);
  const categories = useCategoryStore((s) => (spaceId ? (s.categoriesBySpace[spaceId] ?? NO_CATEGORIES) : NO_CATEGORIES));
  const storedSectionOrder = useCategoryStore((s) => (spaceId ? (s.sectionOrderBySpace[spaceId] ?? NO_ORDER) : NO_ORDER));
  const textOrder = useStoredChannelOrder(spaceId, 'text');
  const voiceOrder = useStoredChannelOrder(spaceId, 'voice');

  const lists = useMemo(
    () =>
      sidebarLists({
        rooms: rooms.values(),
        spaceId,
        prefs,
        categories,
        storedSectionOrder,
        textOrder,
        voiceOrder,
        locale: i18n.language || undefined,
      }),
    [rooms, spaceId, prefs, categories, storedSectionOrder, textOrder, voiceOrder],
  );
  const title = spaceId ? (rooms.get(spaceId)?.name ?? 'Space') : t('nav.directMessages');
  const drag = useChannelDragAndDrop({
    spaceId,
    categories,
    sectionOrder: lists.kind === 'space' ? lists.sectionOrder : NO_ORDER,
    shown: lists.kind === 'space' ? lists.sections.map((sec) => ({ id: sec.id, roomIds: sec.rooms.map((r) => r.roomId) })) : [],
  });
  const manager = lists.kind === 'space' && lists.manager;

  return (
    <nav
      className={`flex min-h-0 flex-col bg-bg-secondary ${variant === 'full' ? 'w-full flex-1' : 'w-60 shrink-0'}`}
      data-channel-sidebar={spaceId ?? 'home'}
    >
      <header className="flex h-12 shrink-0 items-center justify-between border-b border-bg-tertiary px-4 shadow-sm">
        <h2 className="min-w-0 truncate text-sm font-semibold text-text-primary" data-sidebar-title="">
          <bdi>
            <NameText name={title} emojiSize={16} />
          </bdi>
        </h2>
        {spaceId ? (
          <button
            type="button"
            title={t('sidebar.spaceSettings')}
            aria-label={t('sidebar.spaceSettings')}
            onClick={() => useUiStore.getState().openModal('spaceSettings')}
            className="text-text-muted hover:text-text-primary"
          >
            <svg viewBox="0 0 20 20" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.5}>
              <circle cx={10} cy={10} r={2.5} />
              <path
                d="M10 2.5v2M10 15.5v2M17.5 10h-2M4.5 10h-2M15.3 4.7l-1.4 1.4M6.1 13.9l-1.4 1.4M15.3 15.3l-1.4-1.4M6.1 6.1 4.7 4.7"
                strokeLinecap="round"
              />
            </svg>
          </button>
        ) : (
          <button
            type="button"
            title={t('sidebar.newDirectMessage')}
            aria-label={t('sidebar.newDirectMessage')}
            onClick={() => useUiStore.getState().openModal('createDm')}
            className="text-lg leading-none text-text-muted hover:text-text-primary"
          >
            +
          </button>
        )}
      </header>
      {/* The view state (collapsed sections, editing) starts over with each space. */}
      <div key={spaceId ?? 'home'} ref={drag.scrollContainerRef} className="min-h-0 flex-1 overflow-y-auto px-2 pb-4" data-sidebar-body="">
        {lists.invites.length > 0 && (
          <div data-invites="">
            <Heading>
              Pending Invites — <span className="text-yellow">{lists.invites.length}</span>
            </Heading>
            {lists.invites.map((r) => (
              <InviteItem key={r.roomId} invite={r} />
            ))}
            <div className="mx-2 my-2 h-px bg-bg-active" />
          </div>
        )}
        {lists.kind === 'home' ? (
          <HomeBody lists={lists} selectedRoomId={selectedRoomId} />
        ) : (
          <SpaceBody lists={lists} spaceId={spaceId!} categories={categories} selectedRoomId={selectedRoomId} drag={manager ? drag : undefined} />
        )}
      </div>
      <OverlaySlot name="VoiceConnectionBar" props={{}} />
    </nav>
  );
}
