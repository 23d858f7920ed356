// The shortcode autocomplete of a composer: while the text ends in a
// ":query", the custom emoji of the room's packs and the built-in emoji that
// match are listed; arrows move the choice, Tab or Enter takes it, Escape
// closes the list until the text changes.

import { useCallback, useEffect, useMemo, useState, type Dispatch, type KeyboardEvent, type RefObject, type SetStateAction } from 'react';
import type { CustomEmoji } from '@/sync/types';
import { usablePacksOf, useEmojiPackStore } from '@/sync';
import { applyShortcode, searchShortcodeEmoji, shortcodeQuery } from './logic/shortcodes';
import type { ShortcodeEmoji } from './logic/emoji-data';

export interface ShortcodeAutocomplete {
  emojiAutocomplete: ShortcodeEmoji[];
  customEmojiAutocomplete: { shortcode: string; mxcUrl: string }[];
  emojiSelectedIdx: number;
  /** Puts the replacement in place of the shortcode being typed. */
  applyEmoji(replacement: string): void;
  /** Takes the listed row (custom emoji first, then built-in ones). */
  applyRow(index: number): void;
  /** Handles a key while the list is open; true when the key was the list's. */
  handleKey(e: KeyboardEvent<HTMLTextAreaElement>): boolean;
}

export function useShortcodes(
  roomId: string,
  message: string,
  setMessage: Dispatch<SetStateAction<string>>,
  inputRef: RefObject<HTMLTextAreaElement | null>,
): ShortcodeAutocomplete {
  const query = shortcodeQuery(message);
  const packs = useEmojiPackStore((s) => usablePacksOf(s, roomId));
  const userPack = useEmojiPackStore((s) => s.userPack);
  const [dismissedFor, setDismissedFor] = useState<string | null>(null);
  const emojiAutocomplete: ShortcodeEmoji[] = useMemo(() => (query ? searchShortcodeEmoji(query) : []), [query]);
  const customEmojiAutocomplete: { shortcode: string; mxcUrl: string }[] = useMemo(() => {
    void packs;
    void userPack;
    if (!query) return [];
    return useEmojiPackStore
      .getState()
      .searchCustomEmoji(roomId, query)
      .map((e: CustomEmoji) => ({ shortcode: e.shortcode, mxcUrl: e.url }));
  }, [query, roomId, packs, userPack]);
  const [emojiSelectedIdx, setEmojiSelectedIdx] = useState(0);
  useEffect(() => setEmojiSelectedIdx(0), [query, roomId, packs, userPack]);
  const listOpen = dismissedFor !== message && (emojiAutocomplete.length > 0 || customEmojiAutocomplete.length > 0);
  const rowCount = listOpen ? customEmojiAutocomplete.length + emojiAutocomplete.length : 0;

  const applyEmoji = useCallback(
    (replacement: string) => {
      setMessage((m) => applyShortcode(m, replacement));
      inputRef.current?.focus();
    },
    [inputRef, setMessage],
  );

  const applyRow = (idx: number) => {
    const custom = customEmojiAutocomplete[idx];
    if (custom) applyEmoji(`:${custom.shortcode}:`);
    else {
      const builtIn = emojiAutocomplete[idx - customEmojiAutocomplete.length];
      if (builtIn) applyEmoji(builtIn.emoji);
    }
  };

  const handleKey = (e: KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (!listOpen || rowCount === 0) return false;
    if (e.key === 'ArrowUp') {
      e.preventDefault();
      setEmojiSelectedIdx((i) => (i <= 0 ? rowCount - 1 : i - 1));
      return true;
    }
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setEmojiSelectedIdx((i) => (i >= rowCount - 1 ? 0 : i + 1));
      return true;
    }
    if (e.key === 'Tab' || (e.key === 'Enter' && !e.shiftKey)) {
      e.preventDefault();
      applyRow(Math.min(emojiSelectedIdx, rowCount - 1));
      return true;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      setDismissedFor(message);
      return true;
    }
    return false;
  };

  return {
    emojiAutocomplete: listOpen ? emojiAutocomplete : [],
    customEmojiAutocomplete: listOpen ? customEmojiAutocomplete : [],
    emojiSelectedIdx,
    applyEmoji,
    applyRow,
    handleKey,
  };
}
