// The member list of the open room, grouped by role. Only the rows in view
// (and a few around them) exist, so only they ask for their avatars.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { isolate, Name } from '@/shell/primitives/name';
import { Avatar } from '@/shell/primitives/avatar';
import { avatarColor, initialsOf } from '@/shell/primitives/logic/avatar-color';
import { i18n } from '@/shell/i18n/localisation';
import { useRoomStore, useMemberStore, usePresenceStore, roleColor, roleForPowerLevel } from '@/sync';
import { createNameSorter, memberListOutline, visibleRange, type MemberListItem } from '../logic/member-list';
import type { Presence, PresenceInfo, RoomMember } from '@/sync/types';

const NO_MEMBERS: readonly RoomMember[] = [];
// Rows drawn beyond each edge of the view, so that a scroll shows drawn rows.
const OVERSCAN = 4;

// The avatar palette as classes: a row with no inline style shares its computed style with its neighbours.
const AVATAR_BACKGROUNDS: Readonly<Record<string, string>> = {
  '#5865f2': 'bg-[#5865f2]',
  '#57f287': 'bg-[#57f287]',
  '#fee75c': 'bg-[#fee75c]',
  '#eb459e': 'bg-[#eb459e]',
  '#ed4245': 'bg-[#ed4245]',
  '#f47b67': 'bg-[#f47b67]',
  '#45ddc0': 'bg-[#45ddc0]',
  '#5dadec': 'bg-[#5dadec]',
};

/** The initials avatar at the rows' one size: its size from classes, and its colour too when it is one of the palette's. */
function initials(name: string) {
  const color = avatarColor(name);
  const background = AVATAR_BACKGROUNDS[color];
  return (
    <div
      className={`flex size-8 shrink-0 items-center justify-center rounded-full text-[12.8px] font-medium text-white select-none ${background ?? ''}`}
      style={background ? undefined : { backgroundColor: color }}
      aria-hidden="true"
    >
      {initialsOf(name)}
    </div>
  );
}

const MemberRow = memo(function MemberRow({
  member,
  presence,
  colors,
  badgeLabel,
}: {
  member: RoomMember;
  presence: Presence | undefined;
  colors: Record<string, string> | null;
  badgeLabel: string;
}) {
  const role = roleForPowerLevel(member.powerLevel);
  const color = role ? roleColor(colors, role.name) : undefined;
  // Most members have neither a picture nor a known presence: their initials need none of the avatar's machinery.
  const bare = !member.mxcAvatarUrl && !member.avatarUrl && !presence;
  return (
    <div className="mx-2 flex h-11 items-center gap-3 rounded-sm px-2 hover:bg-bg-hover" data-member={member.userId}>
      {bare ? (
        initials(member.displayName)
      ) : (
        <Avatar name={member.displayName} url={member.avatarUrl} mxcUrl={member.mxcAvatarUrl} size={32} presence={presence} />
      )}
      <Name
        className="flex-1 text-sm font-medium text-text-secondary"
        style={color ? { color } : undefined}
        title={isolate(member.displayName)}
        data-member-name=""
      >
        {member.displayName}
      </Name>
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

// Drawn by the list itself, not as a component of its own: one fiber less per row.
function item(entry: MemberListItem, presences: ReadonlyMap<string, PresenceInfo>, colors: Record<string, string> | null, badgeLabel: string) {
  if (entry.kind === 'member') {
    const { member } = entry;
    return (
      <MemberRow key={member.userId} member={member} presence={presences.get(member.userId)?.presence} colors={colors} badgeLabel={badgeLabel} />
    );
  }
  return (
    <h3
      key={`h:${entry.title}`}
      className={`flex h-7 items-end px-4 pb-1 text-xs font-semibold tracking-wide text-text-muted uppercase ${entry.first ? '' : 'mt-4'}`}
      data-member-group={entry.title}
    >
      {`${entry.title} — ${entry.count}`}
    </h3>
  );
}

function followLanguage(onChange: () => void): () => void {
  i18n.on('languageChanged', onChange);
  return () => i18n.off('languageChanged', onChange);
}

const currentLanguage = () => i18n.language || undefined;

export function MemberSidebar() {
  // The list follows the language alone; the text tables' own hook costs more
  // than the rest of a render, and its one text is looked up once per language.
  const locale = useSyncExternalStore(followLanguage, currentLanguage);
  const badgeLabel = useMemo(() => i18n.t('space.changeRole', { lng: locale }), [locale]);
  const roomId = useRoomStore((s) => s.selectedRoomId);
  const spaceId = useRoomStore((s) => s.selectedSpaceId);
  const colors = useRoomStore((s) => (spaceId ? (s.roleColors[spaceId] ?? null) : null));
  // One subscription for the whole list: a presence change redraws only the row it concerns.
  const presences = usePresenceStore((s) => s.presenceByUser);
  const members = useMemberStore((s) => (roomId ? (s.membersByRoom.get(roomId) ?? NO_MEMBERS) : NO_MEMBERS));
  const sortByName = useMemo(() => createNameSorter(locale), [locale, roomId]);
  const list = useMemo(() => memberListOutline(members, locale, sortByName), [members, locale, sortByName]);
  const { offsets, total } = list;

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

  // A list drawn anew shows the rows in view at once; the few around them, there
  // only to be scrolled to, follow in a task of their own.
  const listed = members.length > 0 ? roomId : null;
  const [aroundOf, setAroundOf] = useState<string | null>(null);
  if (listed === null && aroundOf !== null) setAroundOf(null);
  useEffect(() => {
    if (listed === null || aroundOf === listed) return;
    const timer = setTimeout(() => setAroundOf(listed), 0);
    return () => clearTimeout(timer);
  }, [listed, aroundOf]);
  const overscan = listed !== null && aroundOf === listed ? OVERSCAN : 0;
  // A list drawn anew orders only the rows in view; the rest are put in order
  // with the rows around them, before they can be scrolled to.
  if (overscan > 0) list.complete();

  const [start, end] = visibleRange(offsets, total, view.top, view.height, overscan);
  const shown = list.slice(start, end);

  return (
    <aside className="relative w-60 shrink-0 bg-bg-secondary" aria-label="Members" data-member-sidebar={roomId ?? ''}>
      {/* Placed and sized by the sidebar alone, and contained: a list that fills or empties lays out only itself, not the page. */}
      <div
        ref={scroller}
        className="absolute inset-0 overflow-y-auto py-2 [contain:strict]"
        onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
        data-member-scroller=""
      >
        <div className="relative" style={{ height: total }}>
          {/* Drawn only with rows to hold: a list drawn anew is built apart and goes into the page at once, not row by row. */}
          {shown.length > 0 && (
            <div className="absolute inset-x-0" style={{ top: offsets[start] ?? 0 }}>
              {/* Rows and headings are exactly as tall as `itemHeight` says, so they need no box of their own. */}
              {shown.map((entry) => item(entry, presences, colors, badgeLabel))}
            </div>
          )}
        </div>
      </div>
    </aside>
  );
}
