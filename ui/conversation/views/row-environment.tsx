// What every message row of a list reads from the stores (the own user id,
// the layout setting, the texts, the senders' name colours), read once by
// the list instead of once per row: a row then subscribes to nothing, and a
// store change costs one check, not one per drawn row.

import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { useAuthStore } from '@/session';
import { useRoomStore, useMemberStore, roleColor, roleForPowerLevel } from '@/sync';
import type { RoomMember } from '@/sync/types';

export interface RowEnvironment {
  me: string | null;
  compact: boolean;
  t: TFunction;
  /** The sender's name colour in the selected space; none outside spaces, without role colours or for unknown members. */
  nameColor(senderId: string): string | undefined;
}

const RowEnvironmentContext = createContext<RowEnvironment | null>(null);

const NO_MEMBERS: readonly RoomMember[] = [];

/** The environment of the rows of one room, from the stores. */
export function useRowEnvironmentOf(roomId: string): RowEnvironment {
  const { t, i18n } = useTranslation();
  const me = useAuthStore((s) => s.userId);
  const compact = useSettingsStore((s) => s.messageDisplay) === 'compact';
  const colors = useRoomStore((s) => (s.selectedSpaceId ? s.roleColors[s.selectedSpaceId] : undefined));
  const members = useMemberStore((s) => (colors ? (s.membersByRoom.get(roomId) ?? NO_MEMBERS) : NO_MEMBERS));
  // A new language gives the rows new texts, whether or not `t` itself changes.
  const language = i18n.language;
  return useMemo(() => {
    // Looked up per sender the first time a row asks.
    const known = new Map<string, string | undefined>();
    const nameColor = (senderId: string) => {
      if (!colors) return undefined;
      if (known.has(senderId)) return known.get(senderId);
      const member = members.find((m) => m.userId === senderId);
      const color = member ? roleColor(colors, roleForPowerLevel(member.powerLevel)?.name ?? '') : undefined;
      known.set(senderId, color);
      return color;
    };
    return { me, compact, t, nameColor };
  }, [me, compact, t, colors, members, language]);
}

/** Gives the rows inside it the environment of one room's list. */
export function RowEnvironmentProvider({ roomId, children }: { roomId: string; children: ReactNode }) {
  const env = useRowEnvironmentOf(roomId);
  return <RowEnvironmentContext.Provider value={env}>{children}</RowEnvironmentContext.Provider>;
}

/** The environment of the list the row is in; null for a row drawn on its own. */
export function useRowEnvironment(): RowEnvironment | null {
  return useContext(RowEnvironmentContext);
}

export { RowEnvironmentContext };
