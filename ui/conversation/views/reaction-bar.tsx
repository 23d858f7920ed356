// The reaction chips under a message, and the "+" chip with its quick picker.

import { memo, useEffect, useId, useMemo, useRef, useState, type FocusEvent, type PointerEvent, type RefObject } from 'react';
import type { TFunction } from 'i18next';
import type { MatrixClient } from 'matrix-js-sdk';
import { Emoji } from '@/shell/primitives/emoji';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import { isolate, shownName } from '@/shell/primitives/name';
import { cutText } from '@/shell/primitives/logic/text-cut';
import { personName } from '@/shell/primitives/logic/person-name';
import { useEmojiPackStore } from '@/sync';
import type { ReactionSummary } from '../types';
import { toggleReaction } from '../message-actions';
import { reactionTooltip, splitReactions } from '../logic/reactions';
import { useMatrixClient } from '@/session';
import { CustomEmojiImage } from './inline-text';

export const REACTION_BAR_QUICK_REACTIONS = ['👍', '❤️', '😄', '🎉', '😢', '😮', '🙏', '👀'];

function CustomReactionEmoji({ emojiKey, shortcode, roomId }: { emojiKey: string; shortcode: string; roomId: string }) {
  const mxc = useEmojiPackStore((s) => s.resolveShortcode(roomId, shortcode));
  if (mxc) return <CustomEmojiImage name={shortcode} mxc={mxc} size={16} thumb={32} />;
  return <Emoji emoji={emojiKey} size={16} />;
}

// Longer than any emoji sequence or shortcode a chip shows whole; a longer
// key is cut before it is laid out.
const KEY_SHOWN_MAX = 64;

/** A reaction key: a custom emoji of the room's packs when it is a shortcode of one, else the key as emoji. */
export function ReactionEmoji({ emojiKey, roomId }: { emojiKey: string; roomId: string }) {
  if (emojiKey.length > KEY_SHOWN_MAX) return <>{cutText(emojiKey, KEY_SHOWN_MAX)}…</>;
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
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onClose, within]);
  useEscapeLayer(onClose);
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

/** A reacting member's display name as a tooltip shows it, or null when the room knows none but the id. */
function memberNameIn(client: MatrixClient | null, roomId: string): (userId: string) => string | null {
  return (userId) => {
    let name: string | undefined;
    try {
      name = client?.getRoom(roomId)?.getMember(userId)?.name;
    } catch {
      name = undefined;
    }
    const shown = personName(userId, name);
    return shown !== userId ? isolate(shownName(shown)) : null;
  };
}

function ReactionChip({
  reaction,
  own,
  animating,
  roomId,
  onPress,
  onTip,
}: {
  reaction: ReactionSummary;
  own: boolean;
  animating: boolean;
  roomId: string;
  onPress(key: string): void;
  onTip(e: PointerEvent<HTMLButtonElement> | FocusEvent<HTMLButtonElement>, reaction: ReactionSummary): void;
}) {
  return (
    <button
      type="button"
      onClick={() => onPress(reaction.key)}
      onPointerEnter={(e) => onTip(e, reaction)}
      onFocus={(e) => onTip(e, reaction)}
      data-reaction-chip=""
      data-own={own ? '' : undefined}
      className={`flex max-w-[12rem] min-w-0 items-center gap-1 overflow-hidden rounded-full border px-2.5 py-1 transition-transform ${
        own ? 'border-accent bg-accent/10' : 'border-border hover:border-accent'
      } ${animating ? 'scale-125 shadow-[0_0_8px_var(--color-accent)]' : ''}`}
    >
      <bdi className="min-w-0 truncate">
        <ReactionEmoji emojiKey={reaction.key} roomId={roomId} />
      </bdi>
      <span className={`shrink-0 text-xs font-semibold tabular-nums ${own ? 'text-accent' : 'text-text-muted'}`}>{reaction.count}</span>
    </button>
  );
}

/**
 * The reaction row: the most used keys (a bounded number of them, so a
 * message with hundreds of keys draws a row of a few lines), a "+N" chip that
 * opens the others below it, and the "+" chip with the quick picker.
 */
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
  const [restOpen, setRestOpen] = useState(false);
  const client = useMatrixClient();
  const pickerArea = useRef<HTMLDivElement>(null);
  const moreButton = useRef<HTMLButtonElement>(null);
  const restBox = useRef<HTMLDivElement>(null);
  const restId = useId();
  const { shown, rest } = useMemo(() => splitReactions(reactions), [reactions]);
  useEffect(() => {
    if (!animating) return;
    const timer = setTimeout(() => setAnimating(null), 300);
    return () => clearTimeout(timer);
  }, [animating]);
  // Opened, the rest takes the focus at its first chip.
  useEffect(() => {
    if (restOpen) restBox.current?.querySelector<HTMLElement>('[data-reaction-chip]')?.focus();
  }, [restOpen]);
  if (reactions.length === 0) return null;

  const toggle = (key: string) => {
    if (!client) return;
    setAnimating(key);
    const own = !!me && (reactions.find((r) => r.key === key)?.userIds.includes(me) ?? false);
    void toggleReaction(roomId, eventId, key, own);
  };
  // Names are looked up when a tooltip is about to show, not for every chip drawn.
  const showTip = (e: PointerEvent<HTMLButtonElement> | FocusEvent<HTMLButtonElement>, r: ReactionSummary) => {
    const tip = reactionTooltip(r, memberNameIn(client, roomId));
    if (tip === null) e.currentTarget.removeAttribute('title');
    else e.currentTarget.title = tip;
  };
  const chip = (r: ReactionSummary) => (
    <ReactionChip
      key={r.key}
      reaction={r}
      own={!!me && r.userIds.includes(me)}
      animating={animating === r.key}
      roomId={roomId}
      onPress={toggle}
      onTip={showTip}
    />
  );
  const closeRest = () => {
    setRestOpen(false);
    moreButton.current?.focus();
  };
  const more = t('chat.moreReactions', { n: rest.length });

  return (
    <div className="mt-1.5 min-w-0" data-reactions="">
      <div className="flex min-w-0 flex-wrap items-center gap-1.5">
        {shown.map(chip)}
        {rest.length > 0 && (
          <button
            ref={moreButton}
            type="button"
            title={more}
            aria-label={more}
            aria-expanded={restOpen}
            aria-controls={restId}
            onClick={() => setRestOpen((o) => !o)}
            className={`rounded-full border px-2.5 py-1 text-xs font-semibold text-text-muted tabular-nums hover:border-accent hover:text-accent ${
              restOpen ? 'border-accent' : 'border-border'
            }`}
            data-more-reactions=""
          >
            +{rest.length}
          </button>
        )}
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
      {restOpen && rest.length > 0 && (
        <div
          ref={restBox}
          id={restId}
          role="group"
          aria-label={t('chat.allReactions')}
          className="mt-1.5 flex max-h-48 min-w-0 flex-wrap gap-1.5 overflow-y-auto rounded-md border border-border p-1.5"
          onKeyDown={(e) => {
            if (e.key !== 'Escape') return;
            e.stopPropagation();
            closeRest();
          }}
          data-reaction-rest=""
        >
          {rest.map(chip)}
        </div>
      )}
    </div>
  );
});
