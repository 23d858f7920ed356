// Rows of the pinned list and of the room's search: avatar, name, time and
// the text, drawn as text.

import { Name } from '@/shell/primitives/name';
import { Avatar } from '@/shell/primitives/avatar';
import type { SearchResultRow } from '../types';

const dateTime = (ms: number) => new Date(ms).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
const dateOnly = (ms: number) => new Date(ms).toLocaleDateString();

export function ResultRow({ row, withTime, lines }: { row: SearchResultRow; withTime: boolean; lines: 2 | 3 }) {
  return (
    <div className="rounded-sm px-2 py-1.5 hover:bg-bg-hover" data-result-row={row.eventId}>
      <div className="flex min-w-0 items-center gap-2">
        <Avatar name={row.senderName} url={row.senderAvatar} mxcUrl={row.senderMxcAvatar} size={20} />
        <Name className="text-sm font-medium text-text-primary">{row.senderName}</Name>
        <span className="shrink-0 text-[10px] text-text-muted">{withTime ? dateTime(row.timestamp) : dateOnly(row.timestamp)}</span>
      </div>
      <p
        className={`mt-0.5 text-sm break-words whitespace-pre-wrap text-text-secondary ${lines === 2 ? 'line-clamp-2' : 'line-clamp-3'}`}
        data-result-body=""
      >
        {row.body}
      </p>
    </div>
  );
}
