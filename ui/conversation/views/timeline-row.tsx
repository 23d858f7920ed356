// One message row of the timeline: the message item inside the row's frame
// (its event id, its place in the list, its error boundary).

import { memo, useCallback } from 'react';
import type { ChatMessage } from '../types';
import { RowBoundary } from './row-boundary';
import { MessageItem } from './message-item';
import { timingMark } from '../timing';

export type RowRegister = (eventId: string, element: HTMLElement | null) => void;

export interface TimelineRowProps {
  message: ChatMessage;
  showHeader: boolean;
  register: RowRegister;
}

/** Redrawn only when its message object or its header flag changes. */
export const TimelineRow = memo(function TimelineRow({ message, showHeader, register }: TimelineRowProps) {
  const id = message.eventId;
  const ref = useCallback((el: HTMLDivElement | null) => register(id, el), [register, id]);
  timingMark('vexlorin.row.render', { eventId: id });
  return (
    <div ref={ref} data-event-id={id} data-header={showHeader ? '' : undefined} className="group pointer-events-auto py-0.5 hover:bg-bg-hover/40">
      <RowBoundary eventId={id}>
        <MessageItem message={message} showHeader={showHeader} />
      </RowBoundary>
      <RowRendered eventId={id} />
    </div>
  );
});

// Drawn after everything else of the row: its mark ends the row's render.
function RowRendered({ eventId }: { eventId: string }) {
  timingMark('vexlorin.row.rendered', { eventId });
  return null;
}
