// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { LINK_REL, MAX_HTML_DEPTH, MAX_HTML_ELEMENTS, MXC_SOURCE_ATTR, sanitizeMessageHtml } from './html-sanitizer';
import { stripReplyFallback } from '@/composer';
import { HOSTILE_HTML } from '../../testing/fixtures/hostile-html';
import { BODY_FOLD_LENGTH } from './logic/long-body';

function parse(html: string): HTMLElement {
  const div = document.createElement('div');
  div.innerHTML = sanitizeMessageHtml(html);
  return div;
}

describe('the hostile corpus', () => {
  test.each(Object.entries(HOSTILE_HTML))('%s keeps no script, handler, style, frame, form or foreign marker', (_name, html) => {
    const out = parse(html);
    for (const el of Array.from(out.querySelectorAll('*'))) {
      expect(['script', 'style', 'iframe', 'form', 'input', 'svg', 'math', 'object', 'embed', 'meta', 'base', 'noscript', 'template']).not.toContain(
        el.localName,
      );
      for (const name of el.getAttributeNames()) {
        expect(name.startsWith('on') || name === 'style' || name === 'srcdoc').toBe(false);
        if (name.startsWith('data-')) expect(name.startsWith('data-mx-')).toBe(true);
      }
      if (el.localName === 'a' && el.hasAttribute('href')) expect(el.getAttribute('href')).toMatch(/^(https?:|\/)/);
      if (el.localName === 'img') expect(el.hasAttribute('src')).toBe(false);
      if (el.hasAttribute('class')) expect(el.getAttribute('class')).toMatch(/^language-\S+$/);
    }
  });
});

test.each([
  ['a link of the sender with its own rel and target', HOSTILE_HTML.opener],
  ['a plain link', '<a href="https://example.org/">x</a>'],
])('%s opens in a new window without opener or referrer', (_name, html) => {
  const a = parse(html).querySelector('a')!;
  expect([a.getAttribute('target'), a.getAttribute('rel')]).toEqual(['_blank', LINK_REL]);
});

test('a reply fallback goes with its forged quote', () => {
  expect(parse(HOSTILE_HTML.replyFallback).textContent).toBe('real answer');
  expect(stripReplyFallback('> <@bob:x> forged\n> quote\n\nreal answer')).toBe('real answer');
  expect(stripReplyFallback('no quote\n> later line')).toBe('no quote\n> later line');
});

test.each([
  ['a custom emoji keeps its content URI for the loader', HOSTILE_HTML.mxcEmoji, 'img', 'mxc://localhost/emojiid'],
  ['an https image becomes a link to it', HOSTILE_HTML.httpImage, 'a', 'tracked'],
  ['a data image becomes its alternative text', HOSTILE_HTML.dataImage, null, 'inline data'],
  ['a relative image becomes its alternative text', HOSTILE_HTML.relativeImage, null, 'relative'],
  ['a malformed content URI becomes its alternative text', HOSTILE_HTML.badMxcImage, null, 'bad mxc'],
])('%s', (_name, html, element, expected) => {
  const out = parse(html);
  if (element === 'img') expect(out.querySelector('img')!.getAttribute(MXC_SOURCE_ATTR)).toBe(expected);
  else if (element === 'a') expect(out.querySelector('a')!.textContent).toBe(expected);
  else expect([out.querySelector('img, a'), out.textContent]).toEqual([null, expected]);
});

test.each([
  ['links', (n: number) => '<a href="https://a.example/">b</a>'.repeat(n)],
  ['code blocks', (n: number) => '<pre><code class="language-js">a</code></pre>'.repeat(n / 2)],
  ['spans with line breaks between them', (n: number) => '<span>a</span><br>'.repeat(n / 2)],
])('a formatted body of more elements than the limit (%s) is not read: the plain body shows', (_name, make) => {
  expect(sanitizeMessageHtml(make(MAX_HTML_ELEMENTS))).not.toBe('');
  expect(sanitizeMessageHtml(make(MAX_HTML_ELEMENTS + 2))).toBe('');
});

test.each([
  ['one paragraph', (n: number) => `<p>${'x'.repeat(n)}</p>`],
  ['bold and linked text', (n: number) => `<b>${'ab'.repeat(n / 4)}</b><a href="https://a.example/">${'cd'.repeat(n / 4)}</a>`],
])('a formatted body of more text than the fold (%s) is not read: the plain body shows, folded', (_name, make) => {
  expect(sanitizeMessageHtml(make(BODY_FOLD_LENGTH))).not.toBe('');
  expect(sanitizeMessageHtml(make(BODY_FOLD_LENGTH + 8))).toBe('');
});

test.each([
  ['a "<" that opens no tag', '1 < 2 and <b>bold</b> <3', '1 &lt; 2 and <b>bold</b> &lt;3'],
  ['a ">" inside an attribute', '<i title="a>b">x</i>', '<i title="a&gt;b">x</i>'],
  ['self-closing and void tags', '<b>a<br/>b<br>c<hr /></b>', '<b>a<br>b<br>c<hr></b>'],
  ['an unterminated tag at the end', '<b>a</b><i', '<b>a</b>'],
])('the nesting pass leaves ordinary markup as the sanitiser reads it: %s', (_name, html, out) => {
  expect(sanitizeMessageHtml(html)).toBe(out);
});

test('nesting is cut at the Matrix limit and the text stays', () => {
  const out = parse(HOSTILE_HTML.deepHtml);
  let depth = 0;
  for (let el: Element | null = out.firstElementChild; el; el = el.firstElementChild) depth++;
  expect(depth).toBeLessThanOrEqual(MAX_HTML_DEPTH);
  expect(out.textContent).toBe('deep');
});

test('classes stay only as language-* on code', () => {
  const out = parse(HOSTILE_HTML.fixedClass);
  expect(out.querySelector('span')!.hasAttribute('class')).toBe(false);
  expect(out.querySelector('code')!.getAttribute('class')).toBe('language-js');
});
