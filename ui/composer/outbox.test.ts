import { expect, test, vi } from 'vitest';
import { EventStatus, MatrixError, MatrixEvent, type MatrixClient } from 'matrix-js-sdk';
import { outboxSend, sendFailureText } from './outbox';

test.each<[string, unknown, string]>([
  [
    'a server refusal: its own reason, without the address',
    new MatrixError({ errcode: 'M_FORBIDDEN', error: 'You may not post here' }, 403, 'https://hs/_matrix/client/v3/rooms/!r/send/m.room.message/7'),
    'You may not post here',
  ],
  ['a refusal without a reason: its code', new MatrixError({ errcode: 'M_LIMIT_EXCEEDED' }, 429), 'M_LIMIT_EXCEEDED'],
  ['a plain error: its message', new Error('Matrix client not available.'), 'Matrix client not available.'],
  ['an error without a message', new Error(''), 'Failed to send message'],
  ['something thrown that is not an error', 'boom', 'Failed to send message'],
  ['a reason of the wrong type', Object.assign(new Error('fallback text'), { data: { error: { html: 1 } } }), 'fallback text'],
])('the error text a sender shows: %s', (_name, err, text) => {
  expect(sendFailureText(err)).toBe(text);
});

test('a hostile server reason is cut to a bounded length, on one line', () => {
  const text = sendFailureText(new MatrixError({ errcode: 'M_FORBIDDEN', error: `no\n${'x'.repeat(5000)}` }, 403));
  expect(text.length).toBeLessThanOrEqual(301);
  expect(text.startsWith('no x')).toBe(true);
  expect(text).not.toContain('\n');
});

test('a failed send takes its unsent echo out of the room and of its thread, and passes the error on', async () => {
  const err = new Error('refused');
  const echo = (id: string, status: EventStatus | null) => {
    const e = new MatrixEvent({ event_id: id, type: 'm.room.message', content: { body: id } });
    e.setStatus(status);
    if (status === EventStatus.NOT_SENT) e.error = err as never;
    return e;
  };
  const inRoom = echo('~room', EventStatus.NOT_SENT);
  const inThread = echo('~thread', EventStatus.NOT_SENT);
  const otherPending = echo('~other', EventStatus.SENDING);
  const cancelled: string[] = [];
  const client = {
    getRoom: () => ({
      getLiveTimeline: () => ({ getEvents: () => [inRoom, otherPending] }),
      getThreads: () => [{ liveTimeline: { getEvents: () => [inThread] } }],
    }),
    cancelPendingEvent: vi.fn((e: MatrixEvent) => void cancelled.push(e.getId()!)),
  } as unknown as MatrixClient;
  await expect(outboxSend(client, '!r', () => Promise.reject(err))).rejects.toBe(err);
  expect(cancelled.sort()).toEqual(['~room', '~thread']);
  await expect(outboxSend(client, '!r', () => Promise.resolve('ok'))).resolves.toBe('ok');
  expect(cancelled).toHaveLength(2);
});
