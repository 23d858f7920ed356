// One message row of the timeline: the sender, the time, the text and the
// notices of deleted, undecryptable and still encrypted messages.

import { memo, useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { Avatar } from '@/shell/primitives/avatar';
import type { ChatMessage } from '../types';
import { formatMessageTimestamp } from '../format-timestamp';
import { RowBoundary } from './row-boundary';

export type RowRegister = (eventId: string, element: HTMLElement | null) => void;

function Notice({ text, pulse }: { text: string; pulse?: boolean }) {
  return (
    <span className="flex items-center gap-1.5 text-sm text-text-muted italic">
      <svg
        viewBox="0 0 16 16"
        className={`size-4 shrink-0${pulse ? ' animate-pulse' : ''}`}
        aria-hidden="true"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.4}
      >
        <rect x={3.5} y={7} width={9} height={6.5} rx={1} />
        <path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2" />
      </svg>
      {text}
    </span>
  );
}

function DeletedNotice() {
  const { t } = useTranslation();
  return (
    <span className="flex items-center gap-1.5 text-sm text-text-muted italic" data-notice="deleted">
      <svg viewBox="0 0 16 16" className="size-4 shrink-0" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
        <path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.7 9h5.6l.7-9" strokeLinejoin="round" />
      </svg>
      {t('chat.messageWasDeleted')}
    </span>
  );
}

function MessageText({ message }: { message: ChatMessage }) {
  const { t } = useTranslation();
  if (message.isRedacted) return <DeletedNotice />;
  if (message.isDecryptionFailure) {
    return (
      <span data-notice="undecryptable">
        <Notice text={t('chat.unableToDecrypt')} />
      </span>
    );
  }
  if (message.isEncrypted && !message.body && !message.formattedBody && !message.url && !message.file) {
    return (
      <span data-notice="decrypting">
        <Notice text={t('chat.decrypting')} pulse />
      </span>
    );
  }
  return (
    <div className="text-sm break-words whitespace-pre-wrap text-text-primary" data-body="">
      {message.body}
      {message.isEdited && <span className="ml-1 align-baseline text-[10px] text-text-muted">{t('chat.editedMarker')}</span>}
    </div>
  );
}

function RowContent({ message, showHeader }: { message: ChatMessage; showHeader: boolean }) {
  if (!showHeader) {
    return (
      <div className="flex pr-4 pl-[68px]">
        <div className="min-w-0 flex-1">
          <MessageText message={message} />
        </div>
      </div>
    );
  }
  return (
    <div className="mt-4 flex gap-3 px-4">
      <Avatar name={message.senderName} url={message.senderAvatar} mxcUrl={message.senderMxcAvatar} size={40} />
      <div className="min-w-0 flex-1">
        <div className="flex items-baseline gap-2">
          <span className="truncate text-sm font-medium text-text-primary" data-sender="">
            {message.senderName}
          </span>
          <span className="shrink-0 text-xs text-text-muted">{formatMessageTimestamp(message.timestamp)}</span>
        </div>
        <MessageText message={message} />
      </div>
    </div>
  );
}

export interface TimelineRowProps {
  message: ChatMessage;
  showHeader: boolean;
  register: RowRegister;
}

/** Redrawn only when its message object or its header flag changes. */
export const TimelineRow = memo(function TimelineRow({ message, showHeader, register }: TimelineRowProps) {
  const id = message.eventId;
  const ref = useCallback((el: HTMLDivElement | null) => register(id, el), [register, id]);
  return (
    <div ref={ref} data-event-id={id} data-header={showHeader ? '' : undefined} className="group pointer-events-auto py-0.5 hover:bg-bg-hover/40">
      <RowBoundary eventId={id}>
        <RowContent message={message} showHeader={showHeader} />
      </RowBoundary>
    </div>
  );
});
