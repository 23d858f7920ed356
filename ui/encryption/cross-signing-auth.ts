// Publishing the user's cross-signing keys needs user-interactive auth on
// most servers. The upload is tried without auth first; when the server
// answers 401 with a password flow, the user is asked for the account
// password (the prompt in the banner strip) and the upload is retried with
// the server's session. A wrong password asks again; Cancel gives up and
// leaves the account as it was.

import { create } from 'zustand';
import type { MatrixClient } from 'matrix-js-sdk';

export type CrossSigningNotice = 'cancelled' | 'failed' | null;

export interface CrossSigningAuthState {
  /** Set while the password is wanted; `wrongPassword` after a refused try. */
  prompt: { wrongPassword: boolean } | null;
  /** What the strip says after a setup that did not finish. */
  notice: CrossSigningNotice;
  /** Whether the password of the prompt is being checked. */
  busy: boolean;
  submit(password: string): void;
  cancel(): void;
  dismissNotice(): void;
  resetState(): void;
}

let answer: ((password: string | null) => void) | null = null;

export const useCrossSigningAuthStore = create<CrossSigningAuthState>()((set) => ({
  prompt: null,
  notice: null,
  busy: false,
  submit: (password) => {
    const a = answer;
    answer = null;
    set({ busy: true });
    a?.(password);
  },
  cancel: () => {
    const a = answer;
    answer = null;
    set({ prompt: null, busy: false });
    a?.(null);
  },
  dismissNotice: () => set({ notice: null }),
  resetState: () => {
    const a = answer;
    answer = null;
    set({ prompt: null, notice: null, busy: false });
    a?.(null);
  },
}));

function askPassword(wrongPassword: boolean): Promise<string | null> {
  // A prompt still open (another setup) is answered as cancelled first.
  answer?.(null);
  return new Promise((resolve) => {
    answer = resolve;
    useCrossSigningAuthStore.setState({ prompt: { wrongPassword }, busy: false, notice: null });
  });
}

/** Thrown when the user cancels the password prompt. */
export class CrossSigningAuthCancelled extends Error {
  constructor() {
    super('Cross-signing setup cancelled by the user');
    this.name = 'CrossSigningAuthCancelled';
  }
}

/** Thrown when the account had cross-signing keys by the time the password came: nothing was uploaded. */
export class CrossSigningKeysExist extends Error {
  constructor() {
    super('The account has cross-signing keys already');
    this.name = 'CrossSigningKeysExist';
  }
}

interface UiaAnswer {
  httpStatus?: number;
  errcode?: string;
  data?: { session?: unknown; flows?: unknown; errcode?: unknown };
}

/** The server's UIA session when the answer is a 401 that offers a password-only flow. */
export function passwordFlowSession(err: unknown): string | null {
  const e = err as UiaAnswer | null;
  if (!e || e.httpStatus !== 401 || !e.data || typeof e.data.session !== 'string') return null;
  const flows = Array.isArray(e.data.flows) ? e.data.flows : [];
  const offered = flows.some((f) => {
    const stages = (f as { stages?: unknown } | null)?.stages;
    return Array.isArray(stages) && stages.length === 1 && stages[0] === 'm.login.password';
  });
  return offered ? e.data.session : null;
}

function wrongPassword(err: unknown): boolean {
  const e = err as UiaAnswer | null;
  return !!e && e.httpStatus === 401 && (e.errcode === 'M_FORBIDDEN' || e.data?.errcode === 'M_FORBIDDEN');
}

/**
 * The `authUploadDeviceSigningKeys` function of a cross-signing bootstrap:
 * tries without auth, then with the password the user types, as often as the
 * server refuses it as wrong. Cancel rejects with `CrossSigningAuthCancelled`.
 * Before each upload with a password, `stillWanted` asks whether the account
 * still lacks keys; when it has them, nothing is uploaded and it rejects with
 * `CrossSigningKeysExist`.
 */
export function passwordAuthForUpload(client: MatrixClient, stillWanted: () => Promise<boolean> = async () => true) {
  return async <T>(makeRequest: (auth: Record<string, unknown> | null) => Promise<T>): Promise<void> => {
    let session: string | null;
    try {
      await makeRequest(null);
      return;
    } catch (err) {
      session = passwordFlowSession(err);
      if (!session) throw err;
    }
    let refused = false;
    try {
      for (;;) {
        const password = await askPassword(refused);
        if (password === null) throw new CrossSigningAuthCancelled();
        if (!(await stillWanted())) throw new CrossSigningKeysExist();
        const userId = client.getUserId();
        try {
          await makeRequest({
            type: 'm.login.password',
            ...(userId ? { identifier: { type: 'm.id.user', user: userId } } : {}),
            password,
            session,
          });
          return;
        } catch (err) {
          if (!wrongPassword(err)) throw err;
          refused = true;
          session = passwordFlowSession(err) ?? session;
        }
      }
    } finally {
      answer = null;
      useCrossSigningAuthStore.setState({ prompt: null, busy: false });
    }
  };
}

/** After a setup that did not finish: what the strip tells the user. */
export function noteCrossSigningFailure(err: unknown): void {
  useCrossSigningAuthStore.setState({ notice: err instanceof CrossSigningAuthCancelled ? 'cancelled' : 'failed' });
}
