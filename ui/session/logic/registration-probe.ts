// The registration probe of the login screen: 500 ms after the homeserver
// field last changed, make sure the address is a Matrix homeserver (its
// versions answer), then POST "{}" to the registration endpoint and classify
// the answer. Each request has the check's time limit; a later change of the
// field cancels a probe still running, and an answer that arrives after it
// is dropped.

import { HTTPS_ONLY_TEXT, isHttpsUrl, registerEndpoint } from './homeserver';
import { checkHomeserver, NotAHomeserverError } from './failure-reason';
import { CHECK_TIME_LIMIT_MS, NoAnswerError, withinTimeLimit } from './time-limit';

export type ProbeStatus = 'unknown' | 'available' | 'disabled' | 'unsupported' | 'error';

export const PROBE_DELAY_MS = 500;
export const UNSUPPORTED_PROBE_TEXT = 'Registration exists but may require unsupported auth steps.';

// What the probe box shows: a key of the text tables or a fixed text.
export type ProbeMessage = { key: string } | { text: string };

export interface ProbeOutcome {
  status: ProbeStatus;
  message: ProbeMessage;
}

export function classifyProbe(status: number, body: unknown): ProbeOutcome {
  if ((status >= 200 && status < 300) || status === 401) return { status: 'available', message: { key: 'login.supportsRegistration' } };
  const error = (body as { error?: unknown } | null)?.error;
  if (status === 403 && typeof error === 'string' && error.includes('Registration has been disabled')) {
    return { status: 'disabled', message: { key: 'login.registrationDisabled' } };
  }
  return { status: 'unsupported', message: { text: UNSUPPORTED_PROBE_TEXT } };
}

export interface ProbeOptions {
  // The desktop app, which refuses other addresses without a request.
  httpsOnly?: boolean;
  // Aborted when a later field replaces this one.
  signal?: AbortSignal;
  // Makes sure the address is a homeserver (by default its versions are
  // asked, within the check's time limit); fails otherwise.
  confirm?: (fetchFn: typeof fetch, field: string, signal?: AbortSignal) => Promise<void>;
}

const askVersions = (fetchFn: typeof fetch, field: string, cancel?: AbortSignal) =>
  withinTimeLimit(CHECK_TIME_LIMIT_MS, (signal) => checkHomeserver(fetchFn, field, signal), cancel);

export async function probeRegistration(
  fetchFn: typeof fetch,
  field: string,
  hostName: string,
  { httpsOnly = false, signal, confirm = askVersions }: ProbeOptions = {},
): Promise<ProbeOutcome> {
  if (!hostName) return { status: 'error', message: { key: 'login.invalidHomeserver' } };
  if (httpsOnly && !isHttpsUrl(field)) return { status: 'error', message: { text: HTTPS_ONLY_TEXT } };
  const notAHomeserver: ProbeOutcome = { status: 'error', message: { key: 'login.notMatrixHomeserver' } };
  const failed = (err: unknown): ProbeOutcome => ({
    status: 'error',
    message: { key: err instanceof NoAnswerError ? 'login.homeserverNoAnswer' : 'login.errorProbing' },
  });
  try {
    await confirm(fetchFn, field, signal);
  } catch (err) {
    return err instanceof NotAHomeserverError ? notAHomeserver : failed(err);
  }
  let body: unknown;
  let status: number;
  try {
    const answer = await withinTimeLimit(
      CHECK_TIME_LIMIT_MS,
      async (limit) => {
        const response = await fetchFn(registerEndpoint(field), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: '{}',
          signal: limit,
        });
        // A homeserver's API answers in JSON, also with its errors.
        let json: { value: unknown } | null;
        try {
          json = { value: await response.json() };
        } catch {
          json = null;
        }
        return { status: response.status, json };
      },
      signal,
    );
    if (answer.json === null) return notAHomeserver;
    status = answer.status;
    body = answer.json.value;
  } catch (err) {
    return failed(err);
  }
  return classifyProbe(status, body);
}

export interface ProbeScheduler {
  // Cancels a pending or running probe and schedules a new one.
  schedule(field: string, hostName: string): void;
  dispose(): void;
}

export function createProbeScheduler(opts: {
  run: (field: string, hostName: string, signal: AbortSignal) => Promise<ProbeOutcome>;
  onChecking: () => void;
  onOutcome: (outcome: ProbeOutcome) => void;
  delayMs?: number;
}): ProbeScheduler {
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running: AbortController | null = null;
  const cancel = () => {
    generation++;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    running?.abort(new DOMException('a later address replaced this one', 'AbortError'));
    running = null;
  };
  return {
    schedule(field, hostName) {
      cancel();
      const mine = generation;
      timer = setTimeout(() => {
        timer = null;
        if (hostName) opts.onChecking();
        const abort = new AbortController();
        running = abort;
        void opts.run(field, hostName, abort.signal).then((outcome) => {
          if (mine !== generation) return;
          running = null;
          opts.onOutcome(outcome);
        });
      }, opts.delayMs ?? PROBE_DELAY_MS);
    },
    dispose: cancel,
  };
}
