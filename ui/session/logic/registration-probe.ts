// The registration probe of the login screen: 500 ms after the homeserver
// field last changed, make sure the address is a Matrix homeserver (its
// versions answer), then POST "{}" to the registration endpoint and classify
// the answer. Answers that arrive after a later change are dropped.

import { HTTPS_ONLY_TEXT, isHttpsUrl, registerEndpoint } from './homeserver';
import { checkHomeserver, NotAHomeserverError } from './failure-reason';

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

// `httpsOnly`: the desktop app, which refuses other addresses without a request.
export async function probeRegistration(fetchFn: typeof fetch, field: string, hostName: string, { httpsOnly = false } = {}): Promise<ProbeOutcome> {
  if (!hostName) return { status: 'error', message: { key: 'login.invalidHomeserver' } };
  if (httpsOnly && !isHttpsUrl(field)) return { status: 'error', message: { text: HTTPS_ONLY_TEXT } };
  const notAHomeserver: ProbeOutcome = { status: 'error', message: { key: 'login.notMatrixHomeserver' } };
  try {
    await checkHomeserver(fetchFn, field);
  } catch (err) {
    return err instanceof NotAHomeserverError ? notAHomeserver : { status: 'error', message: { key: 'login.errorProbing' } };
  }
  let response: Response;
  try {
    response = await fetchFn(registerEndpoint(field), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    });
  } catch {
    return { status: 'error', message: { key: 'login.errorProbing' } };
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    // A homeserver's API answers in JSON, also with its errors.
    return notAHomeserver;
  }
  return classifyProbe(response.status, body);
}

export interface ProbeScheduler {
  // Cancels a pending probe and schedules a new one.
  schedule(field: string, hostName: string): void;
  dispose(): void;
}

export function createProbeScheduler(opts: {
  run: (field: string, hostName: string) => Promise<ProbeOutcome>;
  onChecking: () => void;
  onOutcome: (outcome: ProbeOutcome) => void;
  delayMs?: number;
}): ProbeScheduler {
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    generation++;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    schedule(field, hostName) {
      cancel();
      const mine = generation;
      timer = setTimeout(() => {
        timer = null;
        if (hostName) opts.onChecking();
        void opts.run(field, hostName).then((outcome) => {
          if (mine === generation) opts.onOutcome(outcome);
        });
      }, opts.delayMs ?? PROBE_DELAY_MS);
    },
    dispose: cancel,
  };
}
