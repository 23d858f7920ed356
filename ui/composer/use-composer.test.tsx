// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { forgetThreadDrafts } from './thread-drafts';
import { act, cleanup, renderHook } from '@testing-library/react';
import type { TargetMessage } from './types';

const sessionClient = vi.hoisted(() => ({ current: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient.current,
}));

import { useComposer, DRAFT_MARK_DELAY_MS } from './use-composer';
import { useComposerStore } from './composer-store';
import { useOfflineQueueStore } from './offline-queue-store';
import { useAlertStore } from '@/shell/stores/alert-store';
import { HostFile } from '@/shell/host/host-file';

const target = (over: Partial<TargetMessage> = {}): TargetMessage => ({
  eventId: '$orig',
  roomId: '!a',
  senderId: '@bob:hs',
  senderName: 'Bob',
  body: 'old text',
  formattedBody: '<b>old</b>',
  isEdited: false,
  ...over,
});

function fakeClient() {
  const calls: unknown[][] = [];
  let fail: Error | null = null;
  const answer = () => (fail ? Promise.reject(fail) : Promise.resolve({ event_id: '$new' }));
  return {
    calls,
    failWith: (e: Error | null) => (fail = e),
    getUserId: () => '@me:hs',
    getRoom: () => null,
    sendTextMessage: vi.fn((roomId: string, body: string) => (calls.push(['text', roomId, body]), answer())),
    sendEvent: vi.fn((roomId: string, type: string, content: unknown) => (calls.push(['event', roomId, type, content]), answer())),
    sendTyping: vi.fn((roomId: string, on: boolean, ms: number) => (calls.push(['typing', roomId, on, ms]), Promise.resolve({}))),
    uploadContent: vi.fn(
      (file: File, _opts?: { abortSignal?: AbortSignal }) => (
        calls.push(['upload', file.name]),
        Promise.resolve({ content_uri: `mxc://hs/${file.name}` })
      ),
    ),
    http: {
      authedRequest: (_m: string, _p: string, _q: unknown, file: File, opts?: { abortSignal?: AbortSignal }) => client.uploadContent(file, opts),
    },
  };
}

let client: ReturnType<typeof fakeClient>;
let online = true;
const composer = () => useComposerStore.getState();

beforeEach(() => {
  composer().resetState();
  client = fakeClient();
  sessionClient.current = client;
  online = true;
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  useOfflineQueueStore.setState({ queue: [] });
  useAlertStore.setState({ alerts: [] });
  forgetThreadDrafts();
});
afterEach(() => {
  // Unmounted, so that no composer of an earlier test reacts to the shared store.
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  sessionClient.current = null;
});

function mount(roomId = '!a') {
  return renderHook(({ room }) => useComposer(room), { initialProps: { room: roomId } });
}

function type(r: { current: ReturnType<typeof useComposer> }, value: string): void {
  act(() => r.current.handleChange({ target: { value } }));
}
const send = (r: { current: ReturnType<typeof useComposer> }) => act(() => r.current.handleSend());

test('blank input sends nothing and stays', async () => {
  const { result } = mount();
  type(result, '   ');
  await send(result);
  expect(client.sendTextMessage).not.toHaveBeenCalled();
  expect(result.current.message).toBe('   ');
});

test('a room switch clears an edit target: the edit never reaches the other room', async () => {
  const { result, rerender } = mount('!a');
  act(() => composer().startEdit(target()));
  expect(result.current.message).toBe('old text');
  rerender({ room: '!b' });
  expect(result.current.editingMessage).toBeNull();
  expect(result.current.message).toBe('');
  type(result, 'hello b');
  await send(result);
  expect(client.calls.filter((c) => c[0] !== 'typing')).toEqual([['text', '!b', 'hello b']]);
});

test.each([
  ['a fallback is left out', '> <@bob:hs> question\n> more\n\n> as you said\nmy answer', '> as you said\nmy answer'],
  ['without a fallback the own quote stays', '> as you said\n\nmy answer', '> as you said\n\nmy answer'],
])('editing a reply: %s', (_name, body, editable) => {
  const { result } = mount('!a');
  act(() => composer().startEdit(target({ body, replyToEvent: { senderId: '@bob:hs' } })));
  expect(result.current.message).toBe(editable);
});

test('a room switch clears a reply target too', () => {
  const { result, rerender } = mount('!a');
  act(() => composer().startReply(target()));
  rerender({ room: '!b' });
  expect(result.current.replyingTo).toBeNull();
});

test('an edit failing online shows the error with the text outside edit mode; Retry sends once more', async () => {
  const { result } = mount('!a');
  act(() => composer().startEdit(target()));
  type(result, 'new text');
  client.failWith(new Error('Internal server error'));
  await send(result);
  expect(result.current.sendError).toBe('Internal server error');
  expect(result.current.message).toBe('new text');
  expect(result.current.editingMessage).toBeNull();

  client.failWith(null);
  await act(() => result.current.handleSend(result.current.failedPayload!));
  const edits = client.calls.filter((c) => c[0] === 'event');
  expect(edits).toHaveLength(2);
  expect(edits[1][3]).toMatchObject({ body: '* new text', 'm.relates_to': { rel_type: 'm.replace', event_id: '$orig' } });
  expect(result.current.sendError).toBeNull();
});

test('offline, a text, a reply and an edit are queued rather than lost', async () => {
  const { result } = mount('!a');
  online = false;
  client.failWith(new TypeError('Failed to fetch'));
  type(result, 'plain');
  await send(result);
  act(() => composer().startReply(target({ eventId: '$r' })));
  type(result, 'a reply');
  await send(result);
  act(() => composer().startEdit(target({ eventId: '$e' })));
  type(result, 'an edit');
  await send(result);
  expect(useOfflineQueueStore.getState().queue.map((m) => m.payload)).toEqual([
    { kind: 'text', body: 'plain' },
    { kind: 'reply', body: 'a reply', replyToEventId: '$r', roomId: '!a' },
    { kind: 'edit', body: 'an edit', editEventId: '$e', roomId: '!a' },
  ]);
  expect(result.current.sendError).toBeNull();
  expect(result.current.replyingTo).toBeNull();
  expect(result.current.message).toBe('');
});

test('typing then switching rooms within 5 s stops the notice in the first room and sends none to the second', () => {
  vi.useFakeTimers();
  const { result, rerender } = mount('!a');
  type(result, 'h');
  type(result, 'he');
  act(() => {
    vi.advanceTimersByTime(2_000);
  });
  rerender({ room: '!b' });
  act(() => {
    vi.advanceTimersByTime(10_000);
  });
  expect(client.calls).toEqual([
    ['typing', '!a', true, 30_000],
    ['typing', '!a', false, 0],
  ]);
});

const wait = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });
const escape = (r: { current: ReturnType<typeof useComposer> }) =>
  act(() => r.current.handleKeyDown({ key: 'Escape', shiftKey: false, preventDefault: () => {} } as never));

test('drafts: kept per room; a room switch never writes the empty input of one room over the draft of another', () => {
  vi.useFakeTimers();
  const { result, rerender } = mount('!a');
  type(result, 'word');
  wait(DRAFT_MARK_DELAY_MS + 200);
  expect(result.current.draftSaved).toBe(true);
  rerender({ room: '!b' });
  expect(result.current.message).toBe('');
  wait(DRAFT_MARK_DELAY_MS + 200);
  rerender({ room: '!a' });
  expect(result.current.message).toBe('word');
});

test('drafts: text the user deleted stays deleted, whether the room is left at once or later', () => {
  vi.useFakeTimers();
  const { result, rerender } = mount('!a');
  for (const pause of [0, DRAFT_MARK_DELAY_MS + 200]) {
    type(result, 'word');
    wait(DRAFT_MARK_DELAY_MS + 200);
    type(result, '');
    wait(pause);
    rerender({ room: '!b' });
    rerender({ room: '!a' });
    expect(result.current.message).toBe('');
  }
});

test.each([
  ['Escape', escape],
  ["the edit bar's close button", (r: { current: ReturnType<typeof useComposer> }) => act(() => r.current.handleCancelEdit())],
])('drafts: text typed just before an edit starts is back in the input when the edit ends by %s, and stays the draft', (_how, end) => {
  vi.useFakeTimers();
  const { result, rerender } = mount('!a');
  type(result, 'older draft');
  wait(DRAFT_MARK_DELAY_MS + 200);
  type(result, 'newer words');
  wait(DRAFT_MARK_DELAY_MS / 2);
  act(() => composer().startEdit(target()));
  expect(result.current.message).toBe('old text');
  type(result, 'old text, changed');
  end(result);
  expect(result.current.editingMessage).toBeNull();
  expect(result.current.message).toBe('newer words');
  rerender({ room: '!b' });
  rerender({ room: '!a' });
  expect(result.current.message).toBe('newer words');
});

test('drafts: an edit sent, or queued offline, gives the input back the text typed before it', async () => {
  const { result } = mount('!a');
  for (const offline of [false, true]) {
    online = !offline;
    client.failWith(offline ? new TypeError('Failed to fetch') : null);
    type(result, 'half a thought');
    act(() => composer().startEdit(target()));
    type(result, 'fixed');
    await send(result);
    expect(result.current.editingMessage).toBeNull();
    expect(result.current.message).toBe('half a thought');
  }
  expect(client.calls.filter((c) => c[0] === 'event').map((c) => (c[3] as { body: string }).body)).toEqual(['* fixed', '* fixed']);
});

test('drafts: a running send writes none: the emptied input of an edit on its way leaves the text typed before it as the draft', async () => {
  vi.useFakeTimers();
  const { result, rerender } = mount('!a');
  let release: () => void = () => {};
  client.sendEvent.mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve({ event_id: '$e' }))));
  type(result, 'half a thought');
  act(() => composer().startEdit(target()));
  type(result, 'fixed');
  let sending: Promise<void> = Promise.resolve();
  act(() => {
    sending = result.current.handleSend();
  });
  expect(result.current.isSending).toBe(true);
  wait(5_000);
  expect(composer().getDraft('!a')).toBe('half a thought');
  await act(async () => {
    release();
    await sending;
  });
  expect(result.current.message).toBe('half a thought');
  rerender({ room: '!b' });
  rerender({ room: '!a' });
  expect(result.current.message).toBe('half a thought');
});

test('autocomplete: arrows wrap, Enter applies the chosen row', () => {
  const { result } = mount('!a');
  type(result, 'hi :th');
  expect(result.current.emojiAutocomplete).toHaveLength(8);
  const key = (k: string) => {
    act(() => result.current.handleKeyDown({ key: k, shiftKey: false, preventDefault: () => {} } as never));
  };
  key('ArrowUp');
  expect(result.current.emojiSelectedIdx).toBe(7);
  key('ArrowDown');
  key('ArrowDown');
  expect(result.current.emojiSelectedIdx).toBe(1);
  key('Enter');
  expect(result.current.message).toBe('hi 🤔');
  expect(client.sendTextMessage).not.toHaveBeenCalled();
});

test('a reply failing offline after the user picked an edit target leaves that edit target alone', async () => {
  const { result } = mount('!a');
  online = false;
  let fail: (e: Error) => void = () => {};
  client.sendEvent.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
  act(() => composer().startReply(target({ eventId: '$r' })));
  type(result, 'slow reply');
  let sending: Promise<void> = Promise.resolve();
  act(() => {
    sending = result.current.handleSend();
  });
  act(() => composer().startEdit(target({ eventId: '$e' })));
  await act(async () => {
    fail(new TypeError('Failed to fetch'));
    await sending;
  });
  expect(composer().editingMessage?.eventId).toBe('$e');
  expect(useOfflineQueueStore.getState().queue.map((m) => m.payload.kind)).toEqual(['reply']);
});

/** A file that claims `size` bytes without holding them. */
function sized(name: string, size: number): File {
  const f = new File(['x'], name, { type: 'application/octet-stream' });
  Object.defineProperty(f, 'size', { value: size });
  return f;
}
const posted = () => client.calls.filter((c) => c[0] === 'event').map((c) => (c[3] as { body: string }).body);
const tray = (r: { current: ReturnType<typeof useComposer> }) => r.current.pendingFiles.map((p) => [p.file.name, p.error]);

test('a 150 MiB file behind a small one: both wait in the tray; at send time the large one alerts and is dropped, the small one is posted', async () => {
  const engine = vi.spyOn(window, 'alert').mockImplementation(() => {});
  const { result } = mount('!a');
  act(() => result.current.addPendingFiles([sized('small.txt', 10), sized('huge.bin', 150 * 2 ** 20)]));
  expect(tray(result)).toEqual([
    ['small.txt', undefined],
    ['huge.bin', undefined],
  ]);
  await act(() => result.current.handleSendPending());
  expect(useAlertStore.getState().alerts.map((a) => a.text)).toEqual(['Max upload 100 MB']);
  expect(engine).not.toHaveBeenCalled();
  expect(client.calls.filter((c) => c[0] === 'upload')).toEqual([['upload', 'small.txt']]);
  expect(posted()).toEqual(['small.txt']);
  expect(tray(result)).toEqual([]);
});

test.each([
  {
    what: "the server's refusal",
    error: Object.assign(new Error('Upload request body is too large'), { httpStatus: 413 }),
    shown: 'Upload request body is too large',
  },
  { what: 'a dropped connection without a message', error: new TypeError(''), shown: '' },
])('an upload failing with $what keeps that file and the unsent ones with the error; the send tile sends them once', async ({ error, shown }) => {
  const { result } = mount('!a');
  act(() => result.current.addPendingFiles([sized('one.bin', 10), sized('two.bin', 10), sized('three.bin', 10)]));
  client.uploadContent.mockImplementationOnce(
    (file: File) => (client.calls.push(['upload', file.name]), Promise.resolve({ content_uri: 'mxc://hs/1' })),
  );
  client.uploadContent.mockImplementationOnce(() => Promise.reject(error));
  await act(() => result.current.handleSendPending());
  expect(posted()).toEqual(['one.bin']);
  // The view shows the generic error text for an empty one.
  expect(tray(result)).toEqual([
    ['two.bin', shown],
    ['three.bin', undefined],
  ]);
  expect(result.current.isUploading).toBe(false);

  await act(() => result.current.handleSendPending());
  expect(posted()).toEqual(['one.bin', 'two.bin', 'three.bin']);
  expect(tray(result)).toEqual([]);
});

test('a file removed during the upload run is not posted (its running upload is cancelled); files added meanwhile are sent in turn', async () => {
  const { result } = mount('!a');
  act(() => result.current.addPendingFiles([sized('a.bin', 10), sized('b.bin', 10), sized('c.bin', 10)]));
  let release!: () => void;
  let signal: AbortSignal | undefined;
  client.uploadContent.mockImplementationOnce((file: File, opts?: { abortSignal?: AbortSignal }) => {
    client.calls.push(['upload', file.name]);
    signal = opts?.abortSignal;
    // Like the real request, it ends only when the server answers, even if aborted meanwhile.
    return new Promise((resolve) => (release = () => resolve({ content_uri: 'mxc://hs/a' })));
  });
  let run!: Promise<void>;
  act(() => void (run = result.current.handleSendPending()));
  await act(async () => {});
  expect(client.calls.filter((c) => c[0] === 'upload')).toEqual([['upload', 'a.bin']]);
  act(() => result.current.removePendingFile(0));
  act(() => result.current.removePendingFile(0));
  act(() => result.current.addPendingFiles([sized('d.bin', 10)]));
  expect(signal?.aborted).toBe(true);
  await act(async () => {
    release();
    await run;
  });
  expect(client.calls.filter((c) => c[0] === 'upload')).toEqual([
    ['upload', 'a.bin'],
    ['upload', 'c.bin'],
    ['upload', 'd.bin'],
  ]);
  expect(posted()).toEqual(['c.bin', 'd.bin']);
  expect(tray(result)).toEqual([]);
  expect(result.current.isUploading).toBe(false);
});

// --- thread mode ---------------------------------------------------------------

const THREAD = { rootId: '$root', lastEventId: '$last' };
const keyDown = (key: string, extra: { shiftKey?: boolean } = {}) =>
  ({ key, shiftKey: extra.shiftKey ?? false, preventDefault: vi.fn() }) as unknown as Parameters<
    ReturnType<typeof useComposer>['handleKeyDown']
  >[0] & {
    preventDefault: ReturnType<typeof vi.fn>;
  };
const threadContent = (body: string, inReplyTo = '$last') => ({
  msgtype: 'm.text',
  body,
  'm.relates_to': { rel_type: 'm.thread', event_id: '$root', is_falling_back: true, 'm.in_reply_to': { event_id: inReplyTo } },
});

function mountThread(roomId = '!a', onSent = vi.fn()) {
  const hook = renderHook(({ room, thread }) => useComposer(room, { thread, onSent }), { initialProps: { room: roomId, thread: THREAD } });
  return { ...hook, onSent };
}

const sends = () => client.calls.filter((c) => c[0] !== 'typing');

test("thread mode: Enter sends a reply into the thread, quoting its last entry, and keeps the main composer's targets", async () => {
  act(() => composer().startReply(target()));
  const { result, rerender, onSent } = mountThread();
  type(result, 'in the thread\nsecond line');
  await act(async () => result.current.handleKeyDown(keyDown('Enter')));
  expect(sends()).toEqual([['event', '!a', 'm.room.message', threadContent('in the thread\nsecond line')]]);
  expect(onSent).toHaveBeenCalledTimes(1);
  // The reply target belongs to the room's composer: the thread neither uses nor clears it.
  expect(composer().replyingTo?.eventId).toBe('$orig');
  // An edit started in the room does not take over the thread's input.
  type(result, 'half typed');
  act(() => composer().startEdit(target()));
  expect(result.current.message).toBe('half typed');
  rerender({ room: '!a', thread: { rootId: '$root', lastEventId: '$newer' } });
  await send(result);
  expect(sends().at(-1)).toEqual(['event', '!a', 'm.room.message', threadContent('half typed', '$newer')]);
});

test("thread mode: Shift+Enter does not send; Escape calls the thread's own handler", async () => {
  const onEscape = vi.fn();
  const { result } = renderHook(() => useComposer('!a', { thread: THREAD, onEscape }));
  type(result, 'line');
  const shift = keyDown('Enter', { shiftKey: true });
  await act(async () => result.current.handleKeyDown(shift));
  expect(shift.preventDefault).not.toHaveBeenCalled();
  expect(sends()).toEqual([]);
  act(() => result.current.handleKeyDown(keyDown('Escape')));
  expect(onEscape).toHaveBeenCalledTimes(1);
});

test('thread mode: offline, a thread reply is queued as one, and the queue sends it with its thread relation', async () => {
  const { result, onSent } = mountThread();
  online = false;
  client.failWith(new TypeError('Failed to fetch'));
  type(result, 'queued in thread');
  await send(result);
  expect(result.current.sendError).toBeNull();
  expect(result.current.message).toBe('');
  expect(onSent).not.toHaveBeenCalled();
  const queue = useOfflineQueueStore.getState().queue;
  expect(queue.map((m) => [m.roomId, m.payload])).toEqual([
    ['!a', { kind: 'thread', body: 'queued in thread', rootId: '$root', replyToEventId: '$last', roomId: '!a' }],
  ]);
  online = true;
  client.failWith(null);
  client.calls.length = 0;
  await act(() => useOfflineQueueStore.getState().flushQueue());
  expect(sends()).toEqual([['event', '!a', 'm.room.message', threadContent('queued in thread')]]);
  expect(useOfflineQueueStore.getState().queue).toEqual([]);
});

test('thread mode: a refused reply shows the error and keeps the text; Retry sends it once, into the thread', async () => {
  const { result } = mountThread();
  client.failWith(new Error('Forbidden'));
  type(result, 'refused');
  await send(result);
  expect(result.current.sendError).toBe('Forbidden');
  expect(result.current.message).toBe('refused');
  client.failWith(null);
  client.calls.length = 0;
  await act(() => result.current.handleSend(result.current.failedPayload ?? undefined));
  expect(sends()).toEqual([['event', '!a', 'm.room.message', threadContent('refused')]]);
  expect(result.current.sendError).toBeNull();
});

test('thread mode: unsent text survives the panel closing, per thread, and is gone once sent', async () => {
  const first = mountThread();
  type(first.result, 'not yet sent');
  first.unmount();
  const other = renderHook(() => useComposer('!a', { thread: { rootId: '$other', lastEventId: null } }));
  expect(other.result.current.message).toBe('');
  other.unmount();
  const again = mountThread();
  expect(again.result.current.message).toBe('not yet sent');
  await send(again.result);
  again.unmount();
  expect(mountThread().result.current.message).toBe('');
});

test('the host lets go of a held file when it leaves the tray: removed, refused at send time, or the composer gone; a failed one stays held', async () => {
  const released: string[] = [];
  const bridge = {
    invoke: vi.fn((command: string, args: { files: string[] }) => {
      if (command === 'plugin:http|release_files') released.push(...args.files);
      return Promise.resolve(null);
    }),
  };
  (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__ = bridge;
  try {
    const held = (name: string, size = 10) => new HostFile(name, 'application/octet-stream', size, `handle-${name}`, `/__dropped/${name}`);
    const { result, unmount } = mount('!a');
    act(() => result.current.addPendingFiles([held('gone.bin'), held('huge.bin', 150 * 2 ** 20), held('kept.bin')]));
    act(() => result.current.removePendingFile(0));
    expect(released).toEqual(['handle-gone.bin']);
    // The stand-in host sends nothing: the held file's upload fails and it stays in the tray, held.
    await act(() => result.current.handleSendPending());
    expect(tray(result)).toEqual([['kept.bin', expect.any(String)]]);
    expect(released).toEqual(['handle-gone.bin', 'handle-huge.bin']);
    unmount();
    expect(released).toEqual(['handle-gone.bin', 'handle-huge.bin', 'handle-kept.bin']);
  } finally {
    delete (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__;
  }
});

test("a held image gets its preview from the host's bytes once it is in the tray; a large one is shown without reading it", async () => {
  const read: string[] = [];
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (url) => (read.push(String(url)), new Response('png bytes')));
  const made: Blob[] = [];
  const urls = URL as unknown as { createObjectURL?: (b: Blob) => string; revokeObjectURL?: (u: string) => void };
  const saved = { create: urls.createObjectURL, revoke: urls.revokeObjectURL };
  urls.createObjectURL = (b: Blob) => `blob:preview-${made.push(b)}`;
  urls.revokeObjectURL = () => {};
  try {
    const { result } = mount('!a');
    act(() =>
      result.current.addPendingFiles([
        new HostFile('small.png', 'image/png', 9, 'h-small', '/__dropped/small'),
        new HostFile('large.png', 'image/png', 50 * 2 ** 20, 'h-large', '/__dropped/large'),
      ]),
    );
    await vi.waitFor(() => expect(result.current.pendingFiles.map((p) => p.previewUrl)).toEqual(['blob:preview-1', null]));
    expect(await made[0].text()).toBe('png bytes');
    expect(read).toEqual(['/__dropped/small']);
  } finally {
    urls.createObjectURL = saved.create;
    urls.revokeObjectURL = saved.revoke;
  }
});
