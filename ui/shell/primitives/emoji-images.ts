// Emoji image addresses on our own origin (see vite/emoji-assets.ts).
import { parse } from '@twemoji/parser';
import names from 'virtual:twemoji-names';
import { createEmojiImageLookup } from './logic/emoji';

export const EMOJI_IMAGE_BASE = '/emoji/';

const available = new Set(names.split(' '));

export const emojiImageUrl = createEmojiImageLookup({
  recognises: (text) => parse(text).length > 0,
  hasImage: (name) => available.has(name),
  base: EMOJI_IMAGE_BASE,
});
