import { expect, test, vi } from 'vitest';
import { EventStatus, type MatrixClient } from 'matrix-js-sdk';
import { cancelUnsentEcho } from './outbox';

test("a failed send's unsent local echo is cancelled; other events stay", () => {
  const err = new Error('refused');
  const echo = { status: EventStatus.NOT_SENT, error: err };
  const otherFailure = { status: EventStatus.NOT_SENT, error: new Error('another send') };
  const sent = { status: null, error: null };
  const cancelPendingEvent = vi.fn();
  const client = {
    getRoom: () => ({ getLiveTimeline: () => ({ getEvents: () => [sent, otherFailure, echo] }), getThreads: () => [] }),
    cancelPendingEvent,
  } as unknown as MatrixClient;
  cancelUnsentEcho(client, '!r', err);
  expect(cancelPendingEvent.mock.calls).toEqual([[echo]]);
});

test("a failed thread reply's echo, kept in its thread's timeline, is cancelled too", () => {
  const err = new Error('refused');
  const echo = { status: EventStatus.NOT_SENT, error: err };
  const cancelPendingEvent = vi.fn();
  const client = {
    getRoom: () => ({
      getLiveTimeline: () => ({ getEvents: () => [] }),
      getThreads: () => [{ liveTimeline: { getEvents: () => [echo] } }],
    }),
    cancelPendingEvent,
  } as unknown as MatrixClient;
  cancelUnsentEcho(client, '!r', err);
  expect(cancelPendingEvent.mock.calls).toEqual([[echo]]);
});
