import { expect, test } from 'vitest';
import { editContent, escapeHtml, queuedContent, replyContent, replyFallbackBody, stripReplyFallback } from './content';
import type { TargetMessage } from '../types';

const target = (over: Partial<TargetMessage> = {}): TargetMessage => ({
  eventId: '$ev',
  roomId: '!room:hs',
  senderId: '@bob:hs',
  senderName: 'Bob',
  body: 'hello',
  formattedBody: null,
  isEdited: false,
  ...over,
});

test.each([
  ['plain', target(), 'yes', '> <@bob:hs> hello\n\nyes'],
  ['several lines each quoted', target({ body: 'one\ntwo\r\nthree' }), 'ok', '> <@bob:hs> one\n> two\n> three\n\nok'],
  ['an empty line inside', target({ body: 'a\n\nb' }), 'x', '> <@bob:hs> a\n> \n> b\n\nx'],
])('reply fallback body: %s', (_name, t, text, want) => {
  expect(replyFallbackBody(t, text)).toBe(want);
});

test.each([
  ['markup in name, body and text', target({ senderName: '<b>Bob</b>', body: '<script>x</script> & "q"' }), '<i>me</i> & you'],
  ['bidi controls pass as text', target({ body: '\u202Eevil' }), 'fine'],
])('reply HTML is escaped: %s', (_name, t, text) => {
  const c = replyContent(t, text);
  const html = c.formatted_body as string;
  expect(html).toBe(
    `<mx-reply><blockquote><a href="https://matrix.to/#/!room:hs/$ev">In reply to</a> <a href="https://matrix.to/#/@bob:hs">${escapeHtml(t.senderName)}</a><br/>${escapeHtml(t.body)}</blockquote></mx-reply>${escapeHtml(text)}`,
  );
  expect(html).not.toMatch(/<(b|i|script)>/);
  expect(c['m.relates_to']).toEqual({ 'm.in_reply_to': { event_id: '$ev' } });
  expect(c.format).toBe('org.matrix.custom.html');
});

test('a reply of several lines: each line break of the text and of the quoted body is a <br>', () => {
  const c = replyContent(target({ body: 'one\ntwo\r\nthree' }), 'row A\nrow B\n\nrow <C>');
  const html = c.formatted_body as string;
  expect(html.endsWith('</mx-reply>row A<br>row B<br><br>row &lt;C&gt;')).toBe(true);
  expect(html).toContain('<br/>one<br>two<br>three</blockquote>');
  expect(c.body).toBe('> <@bob:hs> one\n> two\n> three\n\nrow A\nrow B\n\nrow <C>');
});

test('escapeHtml covers & < > "', () => {
  expect(escapeHtml(`a&b<c>d"e`)).toBe('a&amp;b&lt;c&gt;d&quot;e');
});

test('a 60 KB reply target is quoted whole', () => {
  const body = 'x'.repeat(60_000);
  expect((replyContent(target({ body }), 'hi').body as string).length).toBe(body.length + '> <@bob:hs> '.length + 4);
});

test('edit content', () => {
  expect(editContent('$e', 'new')).toEqual({
    msgtype: 'm.text',
    body: '* new',
    'm.new_content': { msgtype: 'm.text', body: 'new' },
    'm.relates_to': { rel_type: 'm.replace', event_id: '$e' },
  });
});

test('queued items: reply without fallback, file with url and info only', () => {
  expect(queuedContent({ kind: 'reply', body: 'r', replyToEventId: '$t', roomId: '!r' })).toEqual({
    msgtype: 'm.text',
    body: 'r',
    'm.relates_to': { 'm.in_reply_to': { event_id: '$t' } },
  });
  const file = queuedContent({ kind: 'file', file: { url: 'mxc://hs/a', mimeType: 'text/plain', size: 3, name: 'a.txt' }, roomId: '!r' });
  expect(file).toEqual({ msgtype: 'm.file', body: 'a.txt', url: 'mxc://hs/a', info: { mimetype: 'text/plain', size: 3 } });
  expect(file).not.toHaveProperty('file');
  expect(queuedContent({ kind: 'text', body: 't' })).toBeNull();
});

test.each([
  ['a reply fallback of several lines', '> <@bob:hs> what\n> now?\n\nmy answer', 'my answer'],
  ['the text keeps its own line breaks', '> <@bob:hs> q\n\nline one\n\nline three', 'line one\n\nline three'],
  ['a body without a fallback is kept whole', 'plain\ntext', 'plain\ntext'],
  ['a fallback with nothing after it leaves nothing', '> <@bob:hs> q', ''],
  ['an emote quoted in a fallback', '> * <@bob:hs> waves\n\nhi', 'hi'],
  ['a reply without a fallback keeps its own quote', '> as you said\n> twice\n\nmy answer', '> as you said\n> twice\n\nmy answer'],
  ['a quote naming no user id is the text itself', '> <b>bold</b> claim\n\nno', '> <b>bold</b> claim\n\nno'],
  ['after a fallback, the own quote stays', '> <@bob:hs> q\n\n> mine\nmy answer', '> mine\nmy answer'],
])('stripReplyFallback: %s', (_name, body, text) => {
  expect(stripReplyFallback(body)).toBe(text);
});
