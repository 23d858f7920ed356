// The keyboard-driven overlay for jumping to any joined room by a part of its
// name or id. Choosing a room selects its space (or Home), then the room.

import { useEffect, useMemo, useRef, useState } from 'react';
import { Avatar } from '@/shell/primitives/avatar';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import type { PanelProps } from '@/shell/slots/panels';
import { useRoomStore } from '@/sync';
import type { RoomSummary } from '@/sync/types';
import { movedHighlight, switcherResults, unreadBadge } from '../logic/quick-switcher';

function choose(room: RoomSummary, onClose: () => void): void {
  const rooms = useRoomStore.getState();
  rooms.selectSpace(room.parentSpaceId ?? null);
  rooms.selectRoom(room.roomId);
  onClose();
}

function MicIcon() {
  return (
    <svg viewBox="0 0 20 20" className="size-4 shrink-0" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.6}>
      <rect x={7.5} y={3} width={5} height={9} rx={2.5} />
      <path d="M5 10a5 5 0 0 0 10 0M10 15v2.5" strokeLinecap="round" />
    </svg>
  );
}

function Key({ k, label }: { k: string; label: string }) {
  return (
    <span>
      <kbd className="rounded-sm border border-bg-active bg-bg-tertiary px-1 font-sans text-[10px]">{k}</kbd>
      {label}
    </span>
  );
}

export function QuickSwitcher({ onClose }: PanelProps['QuickSwitcher']) {
  const rooms = useRoomStore((s) => s.rooms);
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const results = useMemo(() => switcherResults(rooms.values(), query), [rooms, query]);
  const rowRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const layer = useEscapeLayer(onClose);

  useEffect(() => {
    rowRefs.current[highlight]?.scrollIntoView({ block: 'nearest' });
  }, [highlight]);

  return (
    <div className="fixed inset-below-title-bar bg-black/60" style={{ zIndex: layer.zIndex }} onMouseDown={onClose} data-quick-switcher="">
      <div
        className="mx-auto mt-[15vh] max-w-lg overflow-hidden rounded-lg bg-bg-secondary shadow-2xl"
        onMouseDown={(e) => e.stopPropagation()}
        role="dialog"
      >
        <div className="p-3">
          <input
            autoFocus
            type="text"
            value={query}
            placeholder="Where would you like to go?"
            className="w-full rounded-sm bg-bg-tertiary px-3 py-2 text-text-primary outline-none"
            onChange={(e) => {
              setQuery(e.target.value);
              setHighlight(0);
            }}
            onKeyDown={(e) => {
              if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                e.preventDefault();
                setHighlight((h) => movedHighlight(h, results.length, e.key as 'ArrowDown' | 'ArrowUp'));
              } else if (e.key === 'Enter') {
                e.preventDefault();
                const room = results[highlight];
                if (room) choose(room, onClose);
              }
            }}
            data-quick-switcher-input=""
          />
        </div>
        <div className="max-h-72 overflow-y-auto px-2 pb-2">
          {results.length === 0 ? (
            <p className="p-3 text-center text-sm text-text-muted">No channels found</p>
          ) : (
            results.map((room, i) => {
              const parent = room.parentSpaceId ? rooms.get(room.parentSpaceId) : undefined;
              return (
                <button
                  key={room.roomId}
                  ref={(el) => {
                    rowRefs.current[i] = el;
                  }}
                  type="button"
                  className={`flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left ${i === highlight ? 'bg-accent/20' : 'hover:bg-bg-hover'}`}
                  onClick={() => choose(room, onClose)}
                  data-switcher-row={room.roomId}
                  aria-selected={i === highlight}
                >
                  <Avatar name={room.name} url={room.avatarUrl} mxcUrl={room.mxcAvatarUrl} size={28} />
                  {room.channelType === 'voice' ? <MicIcon /> : <span className="text-text-muted">#</span>}
                  <span className="min-w-0 flex-1 truncate text-sm text-text-primary" dir="auto">
                    {room.name}
                  </span>
                  {room.unreadCount > 0 && (
                    <span className="rounded-full bg-red px-1.5 text-[10px] font-bold text-white">{unreadBadge(room.unreadCount)}</span>
                  )}
                  <span className="max-w-[35%] shrink-0 truncate text-xs text-text-muted">{parent?.name ?? ''}</span>
                </button>
              );
            })
          )}
        </div>
        <div className="flex gap-4 border-t border-bg-tertiary px-3 py-2 text-xs text-text-muted">
          <Key k="↑↓" label=" navigate" />
          <Key k="↵" label=" select" />
          <Key k="esc" label=" close" />
        </div>
      </div>
    </div>
  );
}
