// Who a member operation acts on, and the failure texts that differ between
// the room dialog (translated) and the space dialog (fixed English).
import { i18n } from '@/shell/i18n/localisation';

export interface MemberTarget {
  roomId: string;
  userId: string;
  /** The space dialog: fixed failure texts, and the member list is loaded again after a change. */
  inSpace: boolean;
}

type MemberOperation = 'kick' | 'ban' | 'role';

const ROOM_TEXTS = { kick: 'errors.failedToKickUser', ban: 'errors.failedToBanUser', role: 'errors.failedToSetRole' } as const;
const SPACE_TEXTS = { kick: 'Failed to kick user', ban: 'Failed to ban user', role: 'Failed to set role' } as const;

/** The text shown when the operation fails without a message of its own. */
export function memberFailureText(operation: MemberOperation, inSpace: boolean): string {
  return inSpace ? SPACE_TEXTS[operation] : i18n.t(ROOM_TEXTS[operation]);
}
