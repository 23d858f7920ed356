// The emoji popover shared by the composer, the reaction picker and the name
// fields of the dialogs: built-in emoji by category, and the room's custom
// emoji. Each caller decides what to do with the picked text.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Emoji } from '@/shell/primitives/emoji';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import type { CustomEmoji } from '@/sync/types';
import { EMOJI_CATEGORIES } from '../logic/emoji-data';
import { usablePacksOf, useEmojiPackStore } from '@/sync';
import { CustomEmojiImage } from './custom-emoji-image';

export interface EmojiPickerProps {
  onSelect(text: string): void;
  onClose(): void;
  roomId?: string | null;
}

const NO_EMOJI: readonly CustomEmoji[] = [];

/** The room's packs in order without repeated shortcodes, then the whole user pack. */
function useCustomEmoji(roomId: string | null | undefined): readonly CustomEmoji[] {
  const packs = useEmojiPackStore((s) => (roomId ? usablePacksOf(s, roomId) : undefined));
  const userPack = useEmojiPackStore((s) => s.userPack);
  return useMemo(() => {
    if (!roomId) return NO_EMOJI;
    const seen = new Set<string>();
    const out: CustomEmoji[] = [];
    for (const pack of packs?.values() ?? []) {
      for (const e of pack.emojis) {
        if (seen.has(e.shortcode)) continue;
        seen.add(e.shortcode);
        out.push(e);
      }
    }
    return [...out, ...(userPack?.emojis ?? [])];
  }, [roomId, packs, userPack]);
}

const ALL = EMOJI_CATEGORIES.flatMap((c) => c.emoji);
const CUSTOM_TAB = -1;

export function EmojiPicker({ onSelect, onClose, roomId }: EmojiPickerProps) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const [tab, setTab] = useState(0);
  const searchRef = useRef<HTMLInputElement>(null);
  const custom = useCustomEmoji(roomId);
  useEffect(() => searchRef.current?.focus(), []);
  useEscapeLayer(onClose);

  const pick = (text: string) => {
    onSelect(text);
    onClose();
  };
  const q = search.toLowerCase();
  const shownCustom = search ? custom.filter((e) => e.shortcode.toLowerCase().includes(q)) : custom;

  const grid = (emoji: readonly string[]) => (
    <div className="grid grid-cols-8">
      {emoji.map((e, i) => (
        <button
          key={`${e}-${i}`}
          type="button"
          className="flex h-8 w-8 items-center justify-center rounded hover:bg-bg-hover"
          onClick={() => pick(e)}
          data-emoji={e}
        >
          <Emoji emoji={e} size={22} />
        </button>
      ))}
    </div>
  );
  const customBlock = shownCustom.length > 0 && (
    <div data-emoji-block="custom">
      <div className="px-1 py-1 text-xs font-semibold uppercase text-text-muted">Custom</div>
      <div className="grid grid-cols-8">
        {shownCustom.map((e, i) => (
          <button
            key={`${e.shortcode}-${i}`}
            type="button"
            title={`:${e.shortcode}:`}
            className="flex h-8 w-8 items-center justify-center rounded hover:bg-bg-hover"
            onClick={() => pick(`:${e.shortcode}:`)}
          >
            <CustomEmojiImage mxcUrl={e.url} shortcode={e.shortcode} size={22} whenVisible />
          </button>
        ))}
      </div>
    </div>
  );

  return (
    <div className="flex h-80 w-72 flex-col rounded-lg bg-bg-floating shadow-xl" data-emoji-picker="">
      <input
        ref={searchRef}
        value={search}
        onChange={(e) => {
          setSearch(e.target.value);
          setTab(0);
        }}
        placeholder="Search emoji..."
        className="m-2 rounded bg-bg-input px-2 py-1 text-sm text-text-primary outline-none"
      />
      {!search && (
        // The tabs fit the width without scrolling: a scrolling row is laid
        // out by WebKit without room for its scrollbar, which then covers
        // the tabs, and the desktop program shows a thin strip of them.
        <div className="flex shrink-0 flex-wrap justify-between px-2 pb-1" data-emoji-tabs="">
          {EMOJI_CATEGORIES.map((c, i) => (
            <button
              key={c.name}
              type="button"
              title={c.name}
              className={`rounded p-1 ${tab === i ? 'bg-bg-active' : 'hover:bg-bg-hover'}`}
              onClick={() => setTab(i)}
            >
              <Emoji emoji={c.emoji[0]} size={16} />
            </button>
          ))}
          {custom.length > 0 && (
            <button
              type="button"
              title={t('emoji.custom')}
              className={`rounded p-1 text-sm ${tab === CUSTOM_TAB ? 'bg-bg-active' : 'hover:bg-bg-hover'}`}
              onClick={() => setTab(CUSTOM_TAB)}
            >
              ★
            </button>
          )}
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        {search ? (
          <>
            <div className="px-1 py-1 text-xs font-semibold uppercase text-text-muted">All</div>
            {grid(ALL)}
            {customBlock}
          </>
        ) : tab === CUSTOM_TAB ? (
          customBlock
        ) : (
          <>
            <div className="px-1 py-1 text-xs font-semibold uppercase text-text-muted">{EMOJI_CATEGORIES[tab].name}</div>
            {grid(EMOJI_CATEGORIES[tab].emoji)}
          </>
        )}
      </div>
    </div>
  );
}
