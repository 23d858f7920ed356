// The member list of the open room, grouped by role. Only the rows in view
// (and a few around them) exist, so only they ask for their avatars.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isolate, Name } from '@/shell/primitives/name';
import { Avatar } from '@/shell/primitives/avatar';
import { i18n } from '@/shell/i18n/localisation';
import { useRoomStore } from '@/sync/room-store';
import { useMemberStore } from '@/sync/member-store';
import { usePresenceStore } from '@/sync/presence-store';
import { roleColor, roleForPowerLevel } from '@/sync/logic/roles';
import { createNameSorter, itemOffsets, memberListItems, visibleRange, type MemberListItem } from '../logic/member-list';
import type { RoomMember } from '@/sync/types';

const NO_MEMBERS: readonly RoomMember[] = [];

const MemberRow = memo(function MemberRow({
  member,
  colors,
  badgeLabel,
}: {
  member: RoomMember;
  colors: Record<string, string> | null;
  badgeLabel: string;
}) {
  const presence = usePresenceStore((s) => s.presenceByUser.get(member.userId)?.presence);
  const role = roleForPowerLevel(member.powerLevel);
  const color = role ? roleColor(colors, role.name) : undefined;
  return (
    <div className="mx-2 flex h-11 items-center gap-3 rounded-sm px-2 hover:bg-bg-hover" data-member={member.userId}>
      <Avatar name={member.displayName} url={member.avatarUrl} mxcUrl={member.mxcAvatarUrl} size={32} presence={presence} />
      <span
        className="min-w-0 flex-1 truncate text-sm font-medium text-text-secondary"
        style={color ? { color } : undefined}
        title={isolate(member.displayName)}
      >
        <Name data-member-name="">{member.displayName}</Name>
      </span>
      {role && role.name !== 'Member' && (
        <span
          className="shrink-0 rounded-sm px-1.5 text-[10px] leading-4 font-semibold"
          style={{ color, backgroundColor: `${color}30` }}
          title={role.description}
          aria-label={badgeLabel}
          data-role-badge={role.name}
        >
          {role.name}
        </span>
      )}
    </div>
  );
});

function Item({ item, colors, badgeLabel }: { item: MemberListItem; colors: Record<string, string> | null; badgeLabel: string }) {
  if (item.kind === 'member') return <MemberRow member={item.member} colors={colors} badgeLabel={badgeLabel} />;
  return (
    <h3
      className={`flex h-7 items-end px-4 pb-1 text-xs font-semibold tracking-wide text-text-muted uppercase ${item.first ? '' : 'mt-4'}`}
      data-member-group={item.title}
    >
      {item.title} — {item.count}
    </h3>
  );
}

export function MemberSidebar() {
  // Looked up once for all rows, not by every row.
  const { t } = useTranslation();
  const badgeLabel = t('space.changeRole');
  const roomId = useRoomStore((s) => s.selectedRoomId);
  const spaceId = useRoomStore((s) => s.selectedSpaceId);
  const colors = useRoomStore((s) => (spaceId ? (s.roleColors[spaceId] ?? null) : null));
  const members = useMemberStore((s) => (roomId ? (s.membersByRoom.get(roomId) ?? NO_MEMBERS) : NO_MEMBERS));
  const locale = i18n.language || undefined;
  const sortByName = useMemo(() => createNameSorter(locale), [locale, roomId]);
  const items = useMemo(() => memberListItems(members, locale, sortByName), [members, locale, sortByName]);
  const { offsets, total } = useMemo(() => itemOffsets(items), [items]);

  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) setView({ top: el.scrollTop, height: el.clientHeight || 800 });
  }, []);
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setView({ top: el.scrollTop, height: el.clientHeight }));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const [start, end] = visibleRange(offsets, total, view.top, view.height);
  const shown = items.slice(start, end);

  return (
    <aside className="flex w-60 shrink-0 flex-col bg-bg-secondary" aria-label="Members" data-member-sidebar={roomId ?? ''}>
      <div
        ref={scroller}
        className="min-h-0 flex-1 overflow-y-auto py-2"
        onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
        data-member-scroller=""
      >
        <div className="relative" style={{ height: total }}>
          <div className="absolute inset-x-0" style={{ top: offsets[start] ?? 0 }}>
            {/* Rows and headings are exactly as tall as `itemHeight` says, so they need no box of their own. */}
            {shown.map((item) => (
              <Item key={item.kind === 'member' ? item.member.userId : `h:${item.title}`} item={item} colors={colors} badgeLabel={badgeLabel} />
            ))}
          </div>
        </div>
      </div>
    </aside>
  );
}
