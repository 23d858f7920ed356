// Custom emoji packs ("im.ponies" emote format): parsing, lookup and search.

import type { CustomEmoji, EmojiPack } from '../types';
import { isObject, nonEmptyString } from './state-content';

export const MAX_EMOJIS_PER_PACK = 1000;
export const MAX_SHORTCODE_LENGTH = 100;
export const SEARCH_LIMIT = 8;

/**
 * One pack from an emote content. An `images` entry becomes an emoji when it
 * is an object whose `url` is a content URI ("mxc://"); other entries are
 * skipped. `body` and `usage` are copied when they are non-empty texts.
 */
export function parseEmojiPack(content: unknown): EmojiPack {
  const pack: EmojiPack = { emojis: [] };
  if (!isObject(content)) return pack;
  const images = content.images;
  if (isObject(images)) {
    for (const [shortcode, image] of Object.entries(images)) {
      if (pack.emojis.length >= MAX_EMOJIS_PER_PACK) break;
      if (shortcode.length === 0 || shortcode.length > MAX_SHORTCODE_LENGTH || !isObject(image)) continue;
      const url = nonEmptyString(image.url);
      if (!url || !url.startsWith('mxc://')) continue;
      const emoji: CustomEmoji = { shortcode, url };
      const body = nonEmptyString(image.body);
      if (body) emoji.body = body;
      if (Array.isArray(image.usage)) {
        const usage = image.usage.filter((u): u is string => typeof u === 'string' && u.length > 0);
        if (usage.length > 0) emoji.usage = usage;
      }
      pack.emojis.push(emoji);
    }
  }
  const meta = content.pack;
  if (isObject(meta)) {
    const displayName = nonEmptyString(meta.display_name);
    if (displayName) pack.displayName = displayName;
    const avatarUrl = nonEmptyString(meta.avatar_url);
    if (avatarUrl) pack.avatarUrl = avatarUrl;
  }
  return pack;
}

/** The packs to look through, room packs in their order before the user pack. */
function packsInOrder(roomPacks: ReadonlyMap<string, EmojiPack> | undefined, userPack: EmojiPack | null): EmojiPack[] {
  const packs = roomPacks ? [...roomPacks.values()] : [];
  if (userPack) packs.push(userPack);
  return packs;
}

/** The image of the first emoji with exactly this shortcode, or null. */
export function findShortcode(roomPacks: ReadonlyMap<string, EmojiPack> | undefined, userPack: EmojiPack | null, shortcode: string): string | null {
  for (const pack of packsInOrder(roomPacks, userPack)) {
    for (const emoji of pack.emojis) if (emoji.shortcode === shortcode) return emoji.url;
  }
  return null;
}

/** Up to eight emoji whose shortcode contains the query, ignoring case; each shortcode once. */
export function searchEmoji(roomPacks: ReadonlyMap<string, EmojiPack> | undefined, userPack: EmojiPack | null, query: string): CustomEmoji[] {
  const q = query.toLowerCase();
  const out: CustomEmoji[] = [];
  const taken = new Set<string>();
  for (const pack of packsInOrder(roomPacks, userPack)) {
    for (const emoji of pack.emojis) {
      if (taken.has(emoji.shortcode) || !emoji.shortcode.toLowerCase().includes(q)) continue;
      taken.add(emoji.shortcode);
      out.push(emoji);
      if (out.length >= SEARCH_LIMIT) return out;
    }
  }
  return out;
}
