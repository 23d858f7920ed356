// Reading message text: which formatted bodies are HTML, and the pieces of a
// plain text that become mention chips and custom emoji.

/** A formatted body is shown as HTML when this finds a tag in it. */
export const HTML_TAG_PATTERN = /<(p|blockquote|ul|ol|li|h[1-6]|pre|code|strong|em|b|i|a|img|span)[^>]*>/i;
export const MENTION_PATTERN = /@([a-zA-Z0-9._=-]+:[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})/g;
export const CUSTOM_SHORTCODE_PATTERN = /:([a-zA-Z0-9_]+):/g;

export type InlinePiece =
  { kind: 'text'; text: string } | { kind: 'mention'; text: string; own: boolean } | { kind: 'custom'; name: string; mxc: string };

/** The text split at every user id: the ids become mention pieces. */
export function splitMentions(text: string, ownUserId: string | null): InlinePiece[] {
  const out: InlinePiece[] = [];
  let last = 0;
  for (const m of text.matchAll(MENTION_PATTERN)) {
    if (m.index > last) out.push({ kind: 'text', text: text.slice(last, m.index) });
    out.push({ kind: 'mention', text: m[0], own: m[0] === ownUserId });
    last = m.index + m[0].length;
  }
  if (last < text.length || out.length === 0) out.push({ kind: 'text', text: text.slice(last) });
  return out;
}

/** A text piece split at every shortcode that `resolve` knows; unknown ones stay text. */
export function splitShortcodes(text: string, resolve: (name: string) => string | null): InlinePiece[] {
  const out: InlinePiece[] = [];
  let last = 0;
  for (const m of text.matchAll(CUSTOM_SHORTCODE_PATTERN)) {
    const mxc = resolve(m[1]);
    if (!mxc) continue;
    if (m.index > last) out.push({ kind: 'text', text: text.slice(last, m.index) });
    out.push({ kind: 'custom', name: m[1], mxc });
    last = m.index + m[0].length;
  }
  if (out.length === 0) return [{ kind: 'text', text }];
  if (last < text.length) out.push({ kind: 'text', text: text.slice(last) });
  return out;
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

const SAFE_MARKDOWN_HREF = /^(?:https?|irc|ircs|mailto|xmpp):/i;

/** A Markdown link's address: kept for the schemes http(s), irc(s), mailto and xmpp and for relative ones; else empty. */
export function markdownHref(href: string): string {
  const colon = href.indexOf(':');
  if (colon < 0) return href;
  const delimiter = Math.min(...['/', '?', '#'].map((c) => (href.indexOf(c) < 0 ? Infinity : href.indexOf(c))));
  if (delimiter < colon) return href;
  return SAFE_MARKDOWN_HREF.test(href) ? href : '';
}
