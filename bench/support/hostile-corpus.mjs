// The hostile messages the benchmarks draw: the Markdown reader's worst
// bodies, the HTML and Markdown corpus of the tests, deep and wide HTML within
// the 64 KiB of an event, HTML at the element limit, 60 KB of text, and names
// of 10,000 characters with overrides, and a message with 500 reactions.

import { readFileSync } from 'node:fs';
import { hostileMarkdownBodies } from './markdown-bodies.mjs';
import { MARKDOWN_MAX_LENGTH } from '../../ui/conversation/logic/markdown.ts';
import { HOSTILE_HTML, HOSTILE_MARKDOWN } from '../../testing/fixtures/hostile-html.ts';

// Read from the source: the sanitiser's module needs a page to load.
export const MAX_HTML_ELEMENTS = Number(
  /export const MAX_HTML_ELEMENTS = ([\d_]+);/
    .exec(readFileSync(new URL('../../ui/conversation/html-sanitizer.ts', import.meta.url), 'utf8'))[1]
    .replace(/_/g, ''),
);

const HTML = 'org.matrix.custom.html';
const RLO = '\u202e';

/** A name of 10,000 characters full of right-to-left overrides. */
export const LONG_NAME = (RLO + 'gpj.exe ' + 'Ω'.repeat(20)).repeat(500);

/**
 * [name, content, sender, room name, reactions] of each hostile message; the
 * sender is `mallory` or `named` (a user named LONG_NAME), a room name is
 * given only where the room's name is the hostile part, and reactions (a
 * count of distinct keys) only where they are. `serverName` is the homeserver's,
 * for the media addresses.
 */
export function hostileMessages(serverName) {
  const text = (body) => ({ msgtype: 'm.text', body });
  const html = (formatted_body) => ({ msgtype: 'm.text', body: 'formatted', format: HTML, formatted_body });
  return [
    ['plain message', text('hello there'), 'mallory'],
    ...hostileMarkdownBodies(MARKDOWN_MAX_LENGTH).map(([name, body]) => [`Markdown: ${name}`, text(body), 'mallory']),
    ['Markdown: 2,500 bullets (past the length limit)', text('- '.repeat(2_500) + 'x'), 'mallory'],
    ['plain text of 60 KB', text('word '.repeat(12_000)), 'mallory'],
    ...Object.entries(HOSTILE_MARKDOWN).map(([name, body]) => [`Markdown corpus: ${name}`, text(body), 'mallory']),
    ...Object.entries(HOSTILE_HTML).map(([name, body]) => [
      `HTML corpus: ${name}`,
      html(body.replace('mxc://localhost/', `mxc://${serverName}/`)),
      'mallory',
    ]),
    // Bodies within the 64 KiB that a homeserver takes for a whole event.
    ['HTML: quotes 2,500 deep', html('<blockquote>'.repeat(2_500) + 'deep' + '</blockquote>'.repeat(2_500)), 'mallory'],
    ['HTML: lists 3,500 deep', html('<ul><li>'.repeat(3_500) + 'deep' + '</li></ul>'.repeat(3_500)), 'mallory'],
    ['HTML: 1,200 links', html('<a href="https://a.example/x">https://b.example/</a> '.repeat(1_200)), 'mallory'],
    [
      `HTML: ${MAX_HTML_ELEMENTS} links (the element limit)`,
      html('<a href="https://a.example/x">https://b.example/</a> '.repeat(MAX_HTML_ELEMENTS)),
      'mallory',
    ],
    ['HTML: 1,600 coloured spans', html('<font data-mx-color="#ff0000">x</font>'.repeat(1_600)), 'mallory'],
    ['HTML: 1,300 code blocks', html('<pre><code class="language-js">a</code></pre>'.repeat(1_300)), 'mallory'],
    [
      `HTML: ${MAX_HTML_ELEMENTS / 2} code blocks (the element limit)`,
      html('<pre><code class="language-js">a</code></pre>'.repeat(MAX_HTML_ELEMENTS / 2)),
      'mallory',
    ],
    [
      `HTML: ${MAX_HTML_ELEMENTS} mixed elements (the element limit)`,
      html(
        '<p><b>a</b> <i>b</i> <code>c</code> <a href="https://a.example/">d</a> <span data-mx-color="#f00">e</span></p>'.repeat(
          MAX_HTML_ELEMENTS / 6,
        ),
      ),
      'mallory',
    ],
    ['sender named with 10,000 characters and overrides', text('hi'), 'named'],
    [
      'file named with 10,000 characters and overrides',
      { msgtype: 'm.file', body: LONG_NAME + '.pdf', url: `mxc://${serverName}/nothing` },
      'mallory',
    ],
    ['room named with 10,000 characters and overrides', text('hi'), 'mallory', LONG_NAME],
    ['message with 500 distinct reactions', text('react to this'), 'mallory', undefined, 500],
    ['plain message, again', text('hello again'), 'mallory'],
  ];
}
