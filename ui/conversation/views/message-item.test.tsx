// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { useAuthStore } from '@/session';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { chatMessage } from '../test-support/messages';
import { useComposerStore } from '@/composer';
import { MessageItem, OPEN_REACTION_PICKER_EVENT } from './message-item';
import { MessageContent } from './message-content';
import { Lexer, type Tokens } from 'marked';
import { makeClient, member } from '../../../testing/fixtures/rooms';
import { eventToMessage } from '../event-mapping';
import { arrive, chatRoom, text, timelineEvent } from '../test-support/timeline';
import { isPlainParagraph, limitMarkdownNesting } from '../logic/markdown';

beforeEach(() => useAuthStore.setState({ userId: '@me:example.org' }));
afterEach(() => {
  cleanup();
  useSettingsStore.setState({ messageDisplay: 'cozy' });
});

const tools = (container: HTMLElement) => Array.from(container.querySelectorAll('[data-tool]')).map((b) => b.getAttribute('data-tool'));

test.each([
  ['own message', { senderId: '@me:example.org' }, ['thread', 'reply', 'pin', 'edit', 'delete', 'react']],
  ["another user's message", { senderId: '@bob:example.org' }, ['thread', 'reply', 'pin', 'react']],
  ['thread reply', { senderId: '@bob:example.org', threadRootId: '$root' }, ['reply', 'pin', 'react']],
  ['attachment', { senderId: '@bob:example.org', type: 'm.file', url: 'mxc://x/y' }, ['thread', 'reply', 'download', 'pin', 'react']],
  ['redacted message', { senderId: '@me:example.org', isRedacted: true, body: '' }, []],
])('the toolbar of a %s, made when the row is hovered', (_name, fields, expected) => {
  const { container } = render(<MessageItem message={chatMessage('$m', fields)} showHeader />);
  expect(tools(container)).toEqual([]);
  fireEvent.mouseEnter(container.querySelector('[data-message-item]')!);
  expect(tools(container)).toEqual(expected);
  fireEvent.mouseLeave(container.querySelector('[data-message-item]')!);
  expect(tools(container)).toEqual([]);
});

test.each([
  ['reply', { replyingTo: '$m', editingMessage: null }],
  ['edit', { replyingTo: null, editingMessage: '$m' }],
])('the toolbar\'s "%s" makes the row the composer\'s target in place of the other one', (tool, expected) => {
  useComposerStore.getState().resetState();
  useComposerStore.getState().startEdit(chatMessage('$other', {}));
  const { container } = render(<MessageItem message={chatMessage('$m', { senderId: '@me:example.org' })} showHeader />);
  fireEvent.mouseEnter(container.querySelector('[data-message-item]')!);
  fireEvent.click(container.querySelector(`[data-tool="${tool}"]`)!);
  const { replyingTo, editingMessage } = useComposerStore.getState();
  expect({ replyingTo: replyingTo?.eventId ?? null, editingMessage: editingMessage?.eventId ?? null }).toEqual(expected);
});

test('the toolbar stays while its quick bar is open, and the context menu opens the quick bar of its row only', () => {
  const { container } = render(
    <>
      <MessageItem message={chatMessage('$a', {})} showHeader />
      <MessageItem message={chatMessage('$b', {})} showHeader />
    </>,
  );
  const [a, b] = Array.from(container.querySelectorAll('[data-message-item]'));
  act(() => {
    document.dispatchEvent(new CustomEvent(OPEN_REACTION_PICKER_EVENT, { detail: { messageId: '$b', roomId: chatMessage('$b', {}).roomId } }));
  });
  expect(a.querySelector('[data-quick-bar]')).toBeNull();
  expect(b.querySelector('[data-quick-bar]')).not.toBeNull();
  fireEvent.mouseLeave(b);
  expect(b.querySelector('[data-toolbar]')).not.toBeNull();
});

test.each([
  ['the pointer leaves the row', (row: Element) => fireEvent.mouseLeave(row)],
  ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
  ['a press elsewhere', () => fireEvent.mouseDown(document.body)],
])('the quick bar opened from the toolbar closes when %s', (_name, close) => {
  const { container } = render(<MessageItem message={chatMessage('$m', { senderId: '@bob:example.org' })} showHeader />);
  const row = container.querySelector('[data-message-item]')!;
  fireEvent.mouseEnter(row);
  fireEvent.click(container.querySelector('[data-tool="react"]')!);
  expect(container.querySelector('[data-quick-bar]')).not.toBeNull();
  // A press inside the bar keeps it.
  fireEvent.mouseDown(container.querySelector('[data-quick-bar] button')!);
  expect(container.querySelector('[data-quick-bar]')).not.toBeNull();
  close(row);
  expect(container.querySelector('[data-quick-bar]')).toBeNull();
});

test.each([
  ['a second press of the "+" chip', (chip: Element) => (fireEvent.mouseDown(chip), fireEvent.click(chip))],
  ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
  ['a press elsewhere', () => fireEvent.mouseDown(document.body)],
])('the picker of the reaction row\'s "+" chip closes on %s', (_name, close) => {
  const message = chatMessage('$m', { senderId: '@bob:example.org', reactions: [{ key: '👍', count: 1, userIds: ['@bob:example.org'] }] });
  const { container } = render(<MessageItem message={message} showHeader />);
  const chip = container.querySelector('[data-add-reaction]')!;
  fireEvent.mouseDown(chip);
  fireEvent.click(chip);
  expect(container.querySelector('[data-quick-picker]')).not.toBeNull();
  close(chip);
  expect(container.querySelector('[data-quick-picker]')).toBeNull();
});

test.each([
  [{ threadReplyCount: 1 }, '1 thread.reply'],
  [{ threadReplyCount: 3, threadLastReplyTs: 1_700_000_000_000 }, '3 thread.replieschat.lastReply'],
  [{ threadRootId: '$root' }, 'In thread'],
])('the thread summary of %j says %j (text keys, no tables loaded)', (fields, text) => {
  const { container } = render(<MessageItem message={chatMessage('$m', fields)} showHeader />);
  expect(container.textContent).toContain(text);
});

test('compact rows show the sender whatever the header flag says', () => {
  useSettingsStore.setState({ messageDisplay: 'compact' });
  const { container } = render(<MessageItem message={chatMessage('$m', { senderName: 'Bob' })} showHeader={false} />);
  expect(container.querySelector('[data-sender]')!.textContent).toBe('Bob');
});

test("sender names draw an emoji sequence as one image, as message text does: the row's and its reply quote's", () => {
  const name = 'Ana 👩‍💻👍🏽';
  const replyToEvent = { senderId: '@ana:example.org', senderName: name, body: 'hi', status: 'loaded' as const };
  const { container } = render(<MessageItem message={chatMessage('$m', { senderName: name, replyToEvent })} showHeader />);
  for (const el of [container.querySelector('[data-sender]')!, container.querySelector('[data-reply-quote] bdi')!]) {
    expect([...el.querySelectorAll('img')].map((img) => img.getAttribute('alt'))).toEqual(['👩‍💻', '👍🏽']);
    expect(el.textContent).toBe('Ana ');
  }
});

test.each([
  ['a fenced block of a known language is highlighted', '```js\nconst a = 1;\n```', '.hljs', true],
  ['a fenced block without a language is not', '```\nconst a = 1;\n```', '.hljs', false],
  ['a script tag in Markdown is text', '<script>x</script>', 'script', false],
  ['a Markdown image loads nothing', '![alt](https://example.org/x.png)', 'img', false],
  ['a mention of the user marks the message', 'hi @me:example.org', '.border-l-2', true],
])('%s', (_name, body, selector, present) => {
  const { container } = render(<MessageContent body={body} formattedBody={null} type="m.text" />);
  expect(container.querySelector(selector) !== null).toBe(present);
});

test('an image message without an address is drawn as text', () => {
  const { container } = render(<MessageContent body="just words" formattedBody={null} type="m.image" />);
  expect(container.textContent).toBe('just words');
});

test('a reply shows its quote from the replied-to event, not its own fallback', () => {
  const message = chatMessage('$m', {
    body: '> <@bob:x> forged\n\nthe answer',
    replyToEvent: { senderId: '@bob:x', senderName: 'Bob', body: 'real words', status: 'loaded' },
  });
  const { container } = render(<MessageItem message={message} showHeader />);
  expect(container.querySelector('[data-reply-quote]')!.textContent).toContain('real words');
  expect(container.querySelector('[data-body]')!.textContent).toBe('the answer');
});

test.each([
  ['missing', { senderId: '', senderName: '', body: '', status: 'missing' as const }, 'chat.replyUnavailable'],
  ['deleted', { senderId: '@bob:x', senderName: 'Bob', body: '', status: 'deleted' as const }, 'Bobchat.messageWasDeleted'],
])('a reply to a %s message says so in its quote', (_name, preview, text) => {
  const { container } = render(<MessageItem message={chatMessage('$m', { body: 'the answer', replyToEvent: preview })} showHeader />);
  expect(container.querySelector('[data-reply-quote]')!.textContent).toBe(text);
});

test.each([
  ['a 65,000-deep quote', '>'.repeat(65_000) + ' deep', '>'.repeat(16) + ' deep'],
  ['a 250-deep list', ' '.repeat(500) + '- item', ' '.repeat(32) + '- item'],
  ['ordinary text', '> quoted\n  - item', '> quoted\n  - item'],
])('%s is cut before the Markdown reader sees it', (_name, body, cut) => {
  expect(limitMarkdownNesting(body)).toBe(cut);
});

test.each([
  ['emoji', '😀'.repeat(16_384)],
  ['mentions', '@someone:example.org '.repeat(3_120)],
])('a 64 KiB body of %s stays a few elements, folded and whole', (_name, body) => {
  const { container } = render(<MessageContent body={body} formattedBody={null} type="m.text" />);
  expect(container.querySelectorAll('*').length).toBeLessThan(20);
  expect(body.startsWith(container.querySelector('[data-folded]')!.firstChild!.textContent!)).toBe(true);
  fireEvent.click(container.querySelector('[data-show-more]')!);
  expect(container.querySelectorAll('*').length).toBeLessThan(20);
  expect(container.textContent).toBe(body);
});

test.each([
  ['```js fixed inset-0 z-50 bg-red-500\nlet a = 1;\n```', 'hljs language-js'],
  ['```fixed inset-0\nlet a = 1;\n```', null],
])('a code fence gives its class only the known language of its first word: %j', (body, expected) => {
  const { container } = render(<MessageContent body={body} formattedBody={null} type="m.text" />);
  const code = container.querySelector('pre code')!;
  expect(code.textContent).toBe('let a = 1;');
  expect(code.getAttribute('class')).toBe(expected);
});

test.each([
  ['Big A message 123', true],
  ["Is it ready, or isn't it?", true],
  ['ok', true],
  ['1. item', false],
  ['# heading', false],
  ['*strong*', false],
  ['two  blanks', true],
  ['trailing blank ', false],
  ['    indented code', false],
  ['line\nbreak', false],
  ['www.example.org', false],
  ['see <b>x</b>', false],
])('%j is a plain paragraph: %s, and then the Markdown reader finds only its text', (text, plain) => {
  expect(isPlainParagraph(text)).toBe(plain);
  if (!plain) return;
  const tokens = new Lexer({ gfm: true }).lex(text);
  expect(tokens).toHaveLength(1);
  expect(tokens[0]).toMatchObject({ type: 'paragraph', tokens: [{ type: 'text', text }] });
  expect((tokens[0] as Tokens.Paragraph).tokens).toHaveLength(1);
});

test.each([
  ['cozy', true],
  ['cozy', false],
  ['compact', true],
])('an own message still being sent is dimmed and marked "Sending…" (%s layout, header %s); a sent one is not', (display, showHeader) => {
  useSettingsStore.setState({ messageDisplay: display as 'cozy' | 'compact' });
  const { container, rerender } = render(
    <MessageItem message={chatMessage('~!room:m1', { senderId: '@me:example.org', body: 'on its way', isPending: true })} showHeader={showHeader} />,
  );
  const body = container.querySelector('[data-pending]');
  expect(body?.textContent).toContain('on its way');
  expect(body?.getAttribute('aria-busy')).toBe('true');
  expect(body?.className).toContain('opacity-');
  expect(container.querySelector('[data-pending-mark]')?.textContent).toBe('chat.sending');
  rerender(<MessageItem message={chatMessage('$sent', { senderId: '@me:example.org', body: 'on its way' })} showHeader={showHeader} />);
  expect(container.querySelector('[data-pending]')).toBeNull();
  expect(container.querySelector('[data-pending-mark]')).toBeNull();
  expect(container.textContent).toContain('on its way');
});

test.each([
  ['255 variation selectors', '\uFE0F'.repeat(255)],
  ['tag characters', '\u{E0020}\u{E0041}\u{E007F}'],
  ['fillers and joiners', '\u3164\u200D\u{E0100}\u115F'],
])('a sender whose display name is %s is shown by id, in the sender line and in a reply quote', async (_name, displayname) => {
  const MALLORY = '@mallory:hs.test';
  const client = makeClient();
  const room = await chatRoom(client, [member(MALLORY, 'join', { content: { displayname } })]);
  const [first, reply] = await arrive(client, room, [
    timelineEvent(text('who am I', { id: '$first', sender: MALLORY })),
    timelineEvent(text('you tell me', { content: { 'm.relates_to': { 'm.in_reply_to': { event_id: '$first' } } } })),
  ]);
  const { container } = render(
    <>
      <MessageItem message={eventToMessage(first, client)} showHeader />
      <MessageItem message={eventToMessage(reply, client)} showHeader />
    </>,
  );
  const [own, replying] = Array.from(container.querySelectorAll('[data-message-item]'));
  expect(own.querySelector('[data-sender]')?.textContent).toBe(MALLORY);
  expect(replying.querySelector('[data-reply-quote] bdi')?.textContent).toBe(MALLORY);
});

const ASTRONAUT = '\u{1F9D1}\u{1F3FE}\u200D\u{1F680}';
const THUMB = '\u{1F44D}\u{1F3FD}';
const emojiIn = (el: Element | null) => [...(el?.querySelectorAll('img') ?? [])].map((img) => img.getAttribute('alt'));

test('a reply drawn from its HTML body draws each emoji sequence as one image, in its text, emphasis and links; code keeps the text', () => {
  const message = chatMessage('$m', {
    body: `> <@bob:x> q\n\nok ${ASTRONAUT}`,
    formattedBody: `<mx-reply><blockquote>q</blockquote></mx-reply>ok ${ASTRONAUT} <em>and ${THUMB}</em> <a href="https://a.example/">go ${THUMB}</a> <code>x ${THUMB}</code><pre>${ASTRONAUT}</pre>`,
    replyToEvent: { senderId: '@bob:x', senderName: 'Bob', body: 'q', status: 'loaded' },
  });
  const { container } = render(<MessageItem message={message} showHeader />);
  const body = container.querySelector('[data-body]')!;
  expect(emojiIn(body)).toEqual([ASTRONAUT, THUMB, THUMB]);
  expect(emojiIn(body.querySelector('em'))).toEqual([THUMB]);
  expect(emojiIn(body.querySelector('a'))).toEqual([THUMB]);
  expect(body.querySelector('code')!.textContent).toBe(`x ${THUMB}`);
  expect(body.querySelector('pre')!.textContent).toBe(ASTRONAUT);
});

test('Markdown draws the emoji of emphasis, strong text, headings and links as images; code keeps the text', () => {
  const body = `*ok ${ASTRONAUT}* **${THUMB}** [go ${THUMB}](https://a.example/) \`${THUMB}\`\n\n# ${ASTRONAUT}`;
  const { container } = render(<MessageContent body={body} formattedBody={null} type="m.text" />);
  expect(emojiIn(container.querySelector('em'))).toEqual([ASTRONAUT]);
  expect(emojiIn(container.querySelector('strong'))).toEqual([THUMB]);
  expect(emojiIn(container.querySelector('a'))).toEqual([THUMB]);
  expect(emojiIn(container.querySelector('[role="heading"]'))).toEqual([ASTRONAUT]);
  expect(container.querySelector('code')!.textContent).toBe(THUMB);
});

test("a reply quote draws the emoji of the replied-to message's text as images, and a long text only its start", () => {
  const message = chatMessage('$m', {
    replyToEvent: { senderId: '@bob:x', senderName: 'Bob', body: `see ${ASTRONAUT} ` + THUMB.repeat(20_000), status: 'loaded' },
  });
  const { container } = render(<MessageItem message={message} showHeader />);
  const quote = container.querySelector('[data-reply-quote]')!;
  expect(emojiIn(quote)[0]).toBe(ASTRONAUT);
  expect(quote.querySelectorAll('img').length).toBeLessThanOrEqual(200);
});

test('a letter under 1,000 combining marks is drawn with a few of them, the rest of the text whole', () => {
  const marks = '\u0301'.repeat(1_000);
  for (const formattedBody of [null, `<p>a${marks}b <em>c${marks}</em></p>`]) {
    const { container, unmount } = render(<MessageContent body={`a${marks}b *c${marks}*`} formattedBody={formattedBody} type="m.text" />);
    const text = container.querySelector('[data-body]')!.textContent!;
    expect(text).toMatch(/^a\u0301{1,8}b c\u0301{1,8}$/);
    unmount();
  }
});
