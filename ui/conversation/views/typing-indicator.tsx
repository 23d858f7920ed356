// The line under the timeline naming who types in the room.

import { useTypingStore } from '../typing-store';
import { typingText } from '../logic/thread';

const DELAYS_MS = [0, 150, 300];

export function TypingIndicator({ roomId }: { roomId: string }) {
  const names = useTypingStore((s) => s.typingByRoom.get(roomId));
  if (!names || names.length === 0) return null;
  return (
    <div className="flex items-center gap-2 px-4 text-xs text-text-muted" data-typing={roomId}>
      <span className="flex gap-0.5" aria-hidden="true">
        {DELAYS_MS.map((d) => (
          <span key={d} className="size-1.5 animate-bounce rounded-full bg-text-muted" style={{ animationDelay: `${d}ms` }} />
        ))}
      </span>
      <span className="truncate">{typingText(names)}</span>
    </div>
  );
}
