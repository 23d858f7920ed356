// Shortcode autocomplete and the slash-command palette: what the input's text
// asks for, and what each choice inserts.

import { shortcodeEmojiTable, type ShortcodeEmoji } from './emoji-data';

const collator = new Intl.Collator();

/** Table entries whose name holds the query: names beginning with it first, each group in collation order. */
export function searchShortcodeEmoji(query: string, limit = 8): ShortcodeEmoji[] {
  const q = query.toLowerCase();
  const hits = shortcodeEmojiTable.filter((e) => e.name.includes(q));
  const starts = hits.filter((e) => e.name.startsWith(q)).sort((a, b) => collator.compare(a.name, b.name));
  const others = hits.filter((e) => !e.name.startsWith(q)).sort((a, b) => collator.compare(a.name, b.name));
  return [...starts, ...others].slice(0, limit);
}

const SHORTCODE_ENDING = /:([a-zA-Z0-9_]{2,})$/;

/** The shortcode being typed at the end of the input, or null. */
export function shortcodeQuery(text: string): string | null {
  return SHORTCODE_ENDING.exec(text)?.[1] ?? null;
}

/** The input with its shortcode ending replaced by `replacement`. */
export function applyShortcode(text: string, replacement: string): string {
  const m = SHORTCODE_ENDING.exec(text);
  return m ? text.slice(0, m.index) + replacement : text;
}

export const SHRUG = '\u00AF\\_(\u30C4)_/\u00AF';

export interface SlashCommand {
  name: string;
  description: string;
  icon: string;
  insert(input: string): string;
}

export const slashCommands: readonly SlashCommand[] = [
  { name: 'me', description: 'Display action text (bold italic)', icon: '\u270D\uFE0F', insert: (input) => '/me ' + input.replace(/^\/\w*\s*/, '') },
  { name: 'shrug', description: 'Insert ' + SHRUG, icon: '\u{1F937}', insert: () => SHRUG },
  { name: 'code', description: 'Insert code block', icon: '</>', insert: () => '```\n\n```' },
];

/** Whether the palette belongs on screen: the input begins with "/" and holds no blank. */
export function showsSlashPalette(text: string): boolean {
  return text.startsWith('/') && !/\s/.test(text);
}

/** The palette's commands for the input. */
export function matchingCommands(input: string): SlashCommand[] {
  const m = /^\/(\w*)$/.exec(input);
  const q = (m?.[1] ?? '').toLowerCase();
  return slashCommands.filter((c) => c.name.startsWith(q));
}
