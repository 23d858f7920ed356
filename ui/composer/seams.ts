// The slot that a later area fills for the composer: the shown rows of the
// conversation view, which an edit changes at once (ui/conversation).

import { Slot } from '@/shell/slots/registry';
import type { TargetMessage } from './types';

// --- conversation (ui/conversation: the shown rows) ------------------------------

/** The part of a shown row that an edit changes. */
export type RowPatch = Pick<TargetMessage, 'body' | 'formattedBody' | 'isEdited'>;

/** Changes a shown row of the room's list (the immediate effect of an edit, and its rollback). */
export type UpdateRow = (roomId: string, eventId: string, patch: RowPatch) => void;

const updateRowSlot = new Slot<UpdateRow>('composer rows');

/** Plugs the conversation's message lists in; call before the first render. A second call throws. */
export function provideUpdateRow(fn: UpdateRow): void {
  updateRowSlot.provide(fn);
}

// Without the conversation area (a page that leaves it out) no row is shown to change.
export function updateRow(roomId: string, eventId: string, patch: RowPatch): void {
  updateRowSlot.get()?.(roomId, eventId, patch);
}
