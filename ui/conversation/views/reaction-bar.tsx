// The reaction chips under a message, and the "+" chip with its quick picker.

import { memo, useEffect, useRef, useState, type RefObject } from 'react';
import type { TFunction } from 'i18next';
import { Emoji } from '@/shell/primitives/emoji';
import { useEmojiPackStore } from '@/sync';
import type { ReactionSummary } from '../types';
import { toggleReaction } from '../message-actions';
import { reactionTooltip } from '../logic/reactions';
import { useMatrixClient } from '@/session';
import { CustomEmojiImage } from './inline-text';

export const REACTION_BAR_QUICK_REACTIONS = ['👍', '❤️', '😄', '🎉', '😢', '😮', '🙏', '👀'];

function CustomReactionEmoji({ emojiKey, shortcode, roomId }: { emojiKey: string; shortcode: string; roomId: string }) {
  const mxc = useEmojiPackStore((s) => s.resolveShortcode(roomId, shortcode));
  if (mxc) return <CustomEmojiImage name={shortcode} mxc={mxc} size={16} thumb={32} />;
  return <Emoji emoji={emojiKey} size={16} />;
}

/** A reaction key: a custom emoji of the room's packs when it is a shortcode of one, else the key as emoji. */
export function ReactionEmoji({ emojiKey, roomId }: { emojiKey: string; roomId: string }) {
  const shortcode = emojiKey.length > 2 && emojiKey.startsWith(':') && emojiKey.endsWith(':') ? emojiKey.slice(1, -1) : null;
  // Only a shortcode needs the packs, and only then does the chip follow them.
  if (shortcode) return <CustomReactionEmoji emojiKey={emojiKey} shortcode={shortcode} roomId={roomId} />;
  return <Emoji emoji={emojiKey} size={16} />;
}

/**
 * The quick picker; closes on Escape and on a press outside `within` (the
 * picker and what opened it, so that the opener's own press can toggle it).
 */
export function QuickReactionPicker({
  onSelect,
  onClose,
  within,
}: {
  onSelect(emoji: string): void;
  onClose(): void;
  within?: RefObject<HTMLElement | null>;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const box = within?.current ?? ref.current;
      if (!box?.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [onClose, within]);
  return (
    <div
      ref={ref}
      className="absolute bottom-full left-0 z-20 mb-1 flex gap-1 rounded-full border border-border bg-bg-floating p-1 shadow-lg"
      data-quick-picker=""
    >
      {REACTION_BAR_QUICK_REACTIONS.map((emoji) => (
        <button
          key={emoji}
          type="button"
          className="rounded-full p-1 transition-transform hover:scale-125"
          onClick={() => {
            onSelect(emoji);
            onClose();
          }}
        >
          <Emoji emoji={emoji} size={18} />
        </button>
      ))}
    </div>
  );
}

export const ReactionBar = memo(function ReactionBar({
  reactions,
  eventId,
  roomId,
  me,
  t,
}: {
  reactions: ReactionSummary[];
  eventId: string;
  roomId: string;
  /** The own user id. */
  me: string | null;
  t: TFunction;
}) {
  const [animating, setAnimating] = useState<string | null>(null);
  const [picker, setPicker] = useState(false);
  const client = useMatrixClient();
  const pickerArea = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!animating) return;
    const timer = setTimeout(() => setAnimating(null), 300);
    return () => clearTimeout(timer);
  }, [animating]);
  if (reactions.length === 0) return null;

  const toggle = (key: string) => {
    if (!client) return;
    setAnimating(key);
    const own = !!me && (reactions.find((r) => r.key === key)?.userIds.includes(me) ?? false);
    void toggleReaction(roomId, eventId, key, own);
  };

  return (
    <div className="mt-1.5 flex min-w-0 flex-wrap items-center gap-1.5" data-reactions="">
      {reactions.map((r) => {
        const own = !!me && r.userIds.includes(me);
        const tip = reactionTooltip(r);
        return (
          <button
            key={r.key}
            type="button"
            title={tip ?? undefined}
            onClick={() => toggle(r.key)}
            data-reaction-chip=""
            data-own={own ? '' : undefined}
            className={`flex max-w-[12rem] min-w-0 items-center gap-1 overflow-hidden rounded-full border px-2.5 py-1 transition-transform ${
              own ? 'border-accent bg-accent/10' : 'border-border hover:border-accent'
            } ${animating === r.key ? 'scale-125 shadow-[0_0_8px_var(--color-accent)]' : ''}`}
          >
            <bdi className="min-w-0 truncate">
              <ReactionEmoji emojiKey={r.key} roomId={roomId} />
            </bdi>
            <span className={`shrink-0 text-xs font-semibold tabular-nums ${own ? 'text-accent' : 'text-text-muted'}`}>{r.count}</span>
          </button>
        );
      })}
      <div ref={pickerArea} className="relative">
        <button
          type="button"
          title={t('chat.addReaction')}
          onClick={() => setPicker((p) => !p)}
          className="flex size-7 items-center justify-center rounded-full border border-dashed border-border text-text-muted hover:border-accent hover:text-accent"
          data-add-reaction=""
        >
          +
        </button>
        {picker && <QuickReactionPicker onSelect={toggle} onClose={() => setPicker(false)} within={pickerArea} />}
      </div>
    </div>
  );
});
