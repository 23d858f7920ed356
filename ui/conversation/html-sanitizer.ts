// The formatted bodies of other people's messages, made safe to show. An
// allow-list sanitiser removes every element and attribute not listed; the
// pass after it fixes what the allow-list alone leaves open:
//   - reply fallbacks (`mx-reply`) go with their content: the quote shows
//     from the replied-to event, never from what the sender wrote;
//   - classes stay only as `language-*` on `code`, so no sender can borrow
//     the interface's own utility classes (a fixed full-window layer);
//   - `data-` attributes stay only as `data-mx-*`: the interface marks its
//     own parts with `data-` attributes;
//   - every link opens outside the window (`target`, `rel` set here, after
//     the sender's own attributes);
//   - images load only from content URIs, through the media loader (the
//     view gives them their source); any other image becomes a link or its
//     alternative text, so no sender learns who reads what, and when;
//   - elements nested deeper than 100 levels become their text;
//   - a body of more than MAX_HTML_ELEMENTS elements is not read at all (the
//     plain body shows): the sanitiser's work, and the page's, grows with
//     every element: in the desktop web view 500 links took over 100 ms
//     to sanitise and draw;
//   - a body whose text is longer than BODY_FOLD_LENGTH is dropped too: the
//     plain body shows instead, folded, where the markup could not be cut;
//   - the text is drawn as plain text is: Unicode emoji become the bundled
//     emoji images (outside code; the first MAX_HTML_EMOJI of them), and a
//     letter keeps a few of its combining marks at most.

import DOMPurify from 'dompurify';
import { parseContentUri } from '@/media';
import { emojiImageUrl } from '@/shell/primitives/emoji-images';
import { splitEmoji } from '@/shell/primitives/logic/emoji';
import { limitMarks } from '@/shell/primitives/logic/text-cut';
import { BODY_FOLD_LENGTH } from './logic/long-body';

const ALLOWED_TAGS = [
  'p',
  'blockquote',
  'ul',
  'ol',
  'li',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'pre',
  'code',
  'strong',
  'em',
  'b',
  'i',
  'u',
  'del',
  's',
  'sub',
  'sup',
  'a',
  'img',
  'span',
  'br',
  'table',
  'thead',
  'tbody',
  'tr',
  'th',
  'td',
  'hr',
];
const ALLOWED_ATTR = ['href', 'src', 'alt', 'title', 'class', 'rel', 'target', 'aria-label'];
// The sanitiser's default address rule, plus content URIs (only images keep them).
const ALLOWED_URI_REGEXP = /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix|mxc):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

export const MAX_HTML_DEPTH = 100;
/** Elements a formatted body may hold; past it the plain body shows. */
export const MAX_HTML_ELEMENTS = 200;
/** The attribute that carries an image's content URI until the view loads it. */
export const MXC_SOURCE_ATTR = 'data-mx-src';

export const LINK_REL = 'noopener noreferrer nofollow';
/** Emoji drawn as images in one body; those after them stay text. */
export const MAX_HTML_EMOJI = 500;
/** The attribute that marks the emoji images put in here (no sender's markup keeps a `data-` attribute of this name). */
export const EMOJI_ATTR = 'data-emoji';

function cleanAttributes(el: Element): void {
  for (const name of el.getAttributeNames()) {
    if (name.startsWith('data-') && !name.startsWith('data-mx-')) el.removeAttribute(name);
  }
  const classes = el.getAttribute('class');
  if (classes !== null) {
    const kept = el.localName === 'code' ? classes.split(/\s+/).filter((c) => /^language-[A-Za-z0-9_+#.-]+$/.test(c)) : [];
    if (kept.length) el.setAttribute('class', kept.join(' '));
    else el.removeAttribute('class');
  }
  el.removeAttribute(MXC_SOURCE_ATTR);
}

function fixLink(a: Element): void {
  const href = a.getAttribute('href');
  if (href !== null && /^\s*mxc:/i.test(href)) a.removeAttribute('href');
  a.setAttribute('target', '_blank');
  a.setAttribute('rel', LINK_REL);
}

function fixImage(img: Element): void {
  const src = img.getAttribute('src') ?? '';
  img.removeAttribute('src');
  if (parseContentUri(src)) {
    img.setAttribute(MXC_SOURCE_ATTR, src);
    return;
  }
  const doc = img.ownerDocument;
  const label = img.getAttribute('alt') || img.getAttribute('title') || '';
  if (/^https?:\/\//i.test(src)) {
    const a = doc.createElement('a');
    a.setAttribute('href', src);
    fixLink(a);
    a.textContent = label || src;
    img.replaceWith(a);
  } else {
    img.replaceWith(doc.createTextNode(label));
  }
}

function cutDepth(root: Element): void {
  // Iterative, so a deep tree cannot exhaust the stack.
  const stack: [Element, number][] = [[root, 0]];
  while (stack.length) {
    const [el, depth] = stack.pop()!;
    for (const child of Array.from(el.children)) {
      if (depth + 1 > MAX_HTML_DEPTH) child.replaceWith(child.ownerDocument.createTextNode(child.textContent ?? ''));
      else stack.push([child, depth + 1]);
    }
  }
}

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);
function isLetter(c: number): boolean {
  return (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);
}

function isNameChar(c: number): boolean {
  return isLetter(c) || (c >= 0x30 && c <= 0x39) || c === 0x2d;
}

// Drops the tags that open (and close) beyond the nesting limit, keeping
// their text, before any parser sees the text: parsers and sanitisers walk
// trees recursively, and a body thousands of levels deep would exhaust
// their stack. A rough reading is enough (a tag is "<", a name, and what
// follows up to the next ">"): the sanitiser still judges the rest. One
// pass with indexOf, no regular expression: JavaScriptCore took tens of
// milliseconds over the thousands of tags of a deep body with one. Null as
// soon as more than MAX_HTML_ELEMENTS elements are kept open.
function limitNesting(html: string): string | null {
  const pieces: string[] = [];
  let depth = 0;
  let elements = 0;
  let copied = 0;
  for (let at = html.indexOf('<'); at >= 0;) {
    const closing = html.charCodeAt(at + 1) === 0x2f;
    const nameStart = closing ? at + 2 : at + 1;
    if (!isLetter(html.charCodeAt(nameStart))) {
      at = html.indexOf('<', at + 1);
      continue;
    }
    let nameEnd = nameStart + 1;
    while (isNameChar(html.charCodeAt(nameEnd))) nameEnd++;
    const end = html.indexOf('>', nameEnd);
    if (end < 0) break;
    let keep = true;
    if (html.charCodeAt(end - 1) === 0x2f || VOID.has(html.slice(nameStart, nameEnd).toLowerCase())) {
      if (!closing) elements++;
    } else if (closing) {
      keep = depth <= MAX_HTML_DEPTH;
      depth = Math.max(0, depth - 1);
    } else if (++depth > MAX_HTML_DEPTH) {
      keep = false;
    } else {
      elements++;
    }
    if (elements > MAX_HTML_ELEMENTS) return null;
    if (!keep) {
      pieces.push(html.slice(copied, at));
      copied = end + 1;
    }
    at = html.indexOf('<', end + 1);
  }
  if (copied === 0) return html;
  pieces.push(html.slice(copied));
  return pieces.join('');
}

const ASCII = /^[\t\n\r\x20-\x7e]*$/;
const hasEmojiImage = (emoji: string) => emojiImageUrl(emoji) !== null;

function emojiImage(doc: Document, emoji: string): HTMLImageElement {
  const img = doc.createElement('img');
  img.setAttribute('src', emojiImageUrl(emoji)!);
  img.setAttribute('alt', emoji);
  img.setAttribute('draggable', 'false');
  img.setAttribute('class', 'inline size-[20px] min-h-[20px] min-w-[20px] align-bottom');
  img.setAttribute(EMOJI_ATTR, '');
  return img;
}

// The text as plain text is drawn: marks limited everywhere, emoji as images
// outside code and preformatted blocks.
function drawText(body: Element): void {
  const doc = body.ownerDocument;
  const walker = doc.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  let left = MAX_HTML_EMOJI;
  for (const node of nodes) {
    const text = limitMarks(node.data);
    if (text !== node.data) node.data = text;
    if (left <= 0 || ASCII.test(text) || node.parentElement?.closest('code, pre')) continue;
    const pieces = splitEmoji(text, hasEmojiImage, left);
    if (!pieces.some((p) => p.kind === 'emoji')) continue;
    const drawn = doc.createDocumentFragment();
    for (const piece of pieces) {
      if (piece.kind === 'text') drawn.append(piece.text);
      else {
        drawn.append(emojiImage(doc, piece.text));
        left--;
      }
    }
    node.replaceWith(drawn);
  }
}

export function sanitizeMessageHtml(html: string): string {
  try {
    const limited = limitNesting(html);
    if (limited === null) return '';
    const body = DOMPurify.sanitize(limited, {
      ALLOWED_TAGS,
      ALLOWED_ATTR,
      ALLOW_DATA_ATTR: true,
      ALLOWED_URI_REGEXP,
      ADD_FORBID_CONTENTS: ['mx-reply'],
      RETURN_DOM: true,
    });
    if (!body || (body.textContent ?? '').length > BODY_FOLD_LENGTH) return '';
    for (const el of Array.from(body.querySelectorAll('*'))) cleanAttributes(el);
    for (const a of Array.from(body.querySelectorAll('a'))) fixLink(a);
    for (const img of Array.from(body.querySelectorAll('img'))) fixImage(img);
    cutDepth(body);
    drawText(body);
    return body.innerHTML;
  } catch (err) {
    // Shown as the plain body instead.
    console.warn('[sanitizeMessageHtml] formatted body dropped:', err);
    return '';
  }
}
