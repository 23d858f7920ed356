// The members of a room or space with their roles; kick, ban (each asked
// first) and role changes for users above them, at the room's own thresholds.
// Only the rows in view exist, so a room of thousands keeps the page small.
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Name } from '@/shell/primitives/name';
import { i18n } from '@/shell/i18n/localisation';
import { banMember } from '../actions/ban-member';
import { kickMember } from '../actions/kick-member';
import { setMemberRole } from '../actions/set-member-role';
import { memberRights, sortMembers } from '../logic/rights';
import { allRoles, powerLevelForRole, roleColor, roleForPowerLevel, useMemberStore, useRoomStore } from '@/sync';
import { Avatar } from '@/shell/primitives/avatar';
import { ThemedSelect } from '@/shell/primitives/themed-select';
import { visibleRange } from '@/navigation';
import type { RoomMember } from '@/sync/types';
import { useMemberModeration } from './room-reads';

const ROW_HEIGHT = 52;
const LIST_HEIGHT = 320;
const NO_MEMBERS: readonly RoomMember[] = [];
const ROLE_OPTIONS = allRoles().map((r) => ({ value: r.name, label: r.name }));

type Variant = 'room' | 'space';

// The texts that differ between the room dialog and the space dialog.
const TEXTS = {
  room: { kick: 'members.kick', ban: 'members.ban' },
  space: { kick: 'space.kick', ban: 'space.ban' },
} as const;

interface Props {
  roomId: string;
  userId: string;
  variant: Variant;
}

export function MembersTab({ roomId, userId, variant }: Props) {
  const { t } = useTranslation();
  const members = useMemberStore((s) => s.membersByRoom.get(roomId) ?? NO_MEMBERS);
  const colors = useRoomStore((s) => (variant === 'space' ? (s.roleColors[roomId] ?? null) : null));
  const { myLevel, levels } = useMemberModeration(roomId, userId, variant === 'space', members);
  // Members with an action running: each row shows its own mark.
  const [busy, setBusy] = useState<ReadonlySet<string>>(() => new Set());
  const [confirming, setConfirming] = useState<{ userId: string; kind: 'kick' | 'ban' } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const scroller = useRef<HTMLDivElement>(null);
  const texts = TEXTS[variant];
  const locale = i18n.language || undefined;

  const markBusy = (memberId: string, on: boolean) =>
    setBusy((prev) => {
      const next = new Set(prev);
      if (on) next.add(memberId);
      else next.delete(memberId);
      return next;
    });

  const sorted = useMemo(() => sortMembers(members, locale), [members, locale]);
  const offsets = useMemo(() => sorted.map((_, i) => i * ROW_HEIGHT), [sorted]);
  const total = sorted.length * ROW_HEIGHT;
  const [start, end] = visibleRange(offsets, total, scrollTop, LIST_HEIGHT);

  const target = (member: RoomMember) => ({ roomId, userId: member.userId, inSpace: variant === 'space' });

  const changeRole = async (member: RoomMember, roleName: string) => {
    const level = powerLevelForRole(roleName);
    if (member.powerLevel === level) return;
    setError(null);
    markBusy(member.userId, true);
    const result = await setMemberRole(target(member), level);
    markBusy(member.userId, false);
    if (!result.ok) setError(result.error);
  };

  const remove = async (member: RoomMember, kind: 'kick' | 'ban') => {
    setConfirming(null);
    markBusy(member.userId, true);
    setError(null);
    const result = await (kind === 'kick' ? kickMember : banMember)(target(member));
    markBusy(member.userId, false);
    if (!result.ok) setError(result.error);
  };

  return (
    <div className="space-y-2" data-members-tab={roomId}>
      <p className="text-sm text-text-muted" data-members-count="">
        {variant === 'room' ? t('modals.membersCount', { count: sorted.length }) : `${sorted.length} members`}
      </p>
      <div
        ref={scroller}
        className="overflow-y-auto"
        style={{ maxHeight: LIST_HEIGHT }}
        onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
        data-members-scroller=""
      >
        <div className="relative" style={{ height: total }}>
          <div className="absolute inset-x-0" style={{ top: offsets[start] ?? 0 }}>
            {sorted.slice(start, end).map((member) => {
              const rights = memberRights(myLevel, userId, member, levels);
              const asking = confirming?.userId === member.userId && rights[confirming.kind] ? confirming.kind : null;
              const role = roleForPowerLevel(member.powerLevel);
              const color = role ? roleColor(colors, role.name) : undefined;
              return (
                <div
                  key={member.userId}
                  className="group flex items-center gap-3 rounded-sm px-2 hover:bg-bg-hover"
                  style={{ height: ROW_HEIGHT }}
                  data-admin-member={member.userId}
                >
                  <Avatar name={member.displayName} url={member.avatarUrl} mxcUrl={member.mxcAvatarUrl} size={36} />
                  <div className="min-w-0 flex-1">
                    <div className="flex items-center gap-2">
                      <span className="truncate text-sm font-medium text-text-primary">
                        <Name data-member-name="">{member.displayName}</Name>
                      </span>
                      {role && (
                        <span
                          className="shrink-0 rounded-sm px-1.5 text-[10px] leading-4 font-semibold"
                          style={{ color, backgroundColor: `${color}30` }}
                          title={role.description}
                          data-admin-role={role.name}
                        >
                          {role.name}
                        </span>
                      )}
                    </div>
                    <div className="truncate text-xs text-text-muted">{member.userId}</div>
                  </div>
                  {busy.has(member.userId) ? (
                    <span className="size-4 animate-spin rounded-full border-2 border-accent border-t-transparent" data-member-busy="" />
                  ) : asking ? (
                    <div className="flex shrink-0 items-center gap-1 text-xs" data-member-confirm={asking}>
                      <span className="text-text-secondary">{t('modals.areYouSure')}</span>
                      <button
                        type="button"
                        onClick={() => void remove(member, asking)}
                        className="rounded-sm bg-red px-2 py-1 text-white hover:opacity-90"
                        data-member-confirm-yes=""
                      >
                        {t(asking === 'kick' ? texts.kick : texts.ban)}
                      </button>
                      <button
                        type="button"
                        onClick={() => setConfirming(null)}
                        className="rounded-sm px-2 py-1 text-text-muted hover:bg-bg-active"
                        data-member-cancel=""
                      >
                        {t('modals.cancel')}
                      </button>
                    </div>
                  ) : (
                    <>
                      {rights.changeRole && (
                        <ThemedSelect
                          title={t('space.changeRole')}
                          value={role?.name ?? 'Member'}
                          options={ROLE_OPTIONS}
                          onChange={(name) => void changeRole(member, name)}
                        />
                      )}
                      {(rights.kick || rights.ban) && (
                        <div className="flex gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100">
                          {rights.kick && (
                            <button
                              type="button"
                              title={t(texts.kick)}
                              onClick={() => setConfirming({ userId: member.userId, kind: 'kick' })}
                              className="rounded-sm px-2 py-1 text-xs text-text-muted hover:bg-bg-active"
                              data-member-kick=""
                            >
                              {t(texts.kick)}
                            </button>
                          )}
                          {rights.ban && (
                            <button
                              type="button"
                              title={t(texts.ban)}
                              onClick={() => setConfirming({ userId: member.userId, kind: 'ban' })}
                              className="rounded-sm px-2 py-1 text-xs text-red hover:bg-bg-active"
                              data-member-ban=""
                            >
                              {t(texts.ban)}
                            </button>
                          )}
                        </div>
                      )}
                    </>
                  )}
                </div>
              );
            })}
          </div>
        </div>
      </div>
      {error && (
        <p className="text-sm text-red" data-members-error="">
          {error}
        </p>
      )}
    </div>
  );
}
