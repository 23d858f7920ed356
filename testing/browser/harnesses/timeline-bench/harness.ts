// The conversation harness page with the timing the timeline benchmark
// reads: when the homeserver's answers to /messages and /sync arrived, when
// the library announced each sync, and the conversation's own user-timing
// marks (a room list rebuilt, the timeline drawn).
import { ClientEvent } from 'matrix-js-sdk';
import { getClient } from '@/session/matrix-client';
import { enableTimingMarks } from '@/conversation/timing';
import '../conversation/harness';

enableTimingMarks();

type Kind = 'messages' | 'sync';
const answers: { kind: Kind; at: number }[] = [];
const syncs: number[] = [];

const fetchOriginal = globalThis.fetch;
globalThis.fetch = async (input, init) => {
  const res = await fetchOriginal(input, init);
  const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
  const kind: Kind | null = /\/rooms\/[^/]+\/messages\?/.test(url) ? 'messages' : /\/sync(\?|$)/.test(url) ? 'sync' : null;
  if (!kind) return res;
  const body = await res.text();
  answers.push({ kind, at: performance.now() });
  return new Response(body, { status: res.status, statusText: res.statusText, headers: res.headers });
};

let listening = false;

const bench = {
  /** Starts hearing the session client's sync announcements. */
  listen(): void {
    const client = getClient();
    if (!client || listening) return;
    listening = true;
    client.on(ClientEvent.Sync, () => syncs.push(performance.now()));
  },
  /** Everything timed so far, then forgotten. */
  take() {
    const marks = performance.getEntriesByType('mark').map((m) => ({
      name: m.name,
      at: m.startTime,
      detail: (m as PerformanceMark).detail as { roomId: string; rows?: number },
    }));
    performance.clearMarks();
    return { marks, answers: answers.splice(0), syncs: syncs.splice(0) };
  },
  now: () => performance.now(),
  listLength: (roomId: string) => {
    const room = getClient()?.getRoom(roomId);
    return { events: room?.getLiveTimeline().getEvents().length ?? 0, atStart: room?.oldState.paginationToken === null };
  },
};

export type TimelineBench = typeof bench;
(window as unknown as { __bench: TimelineBench }).__bench = bench;
