// Registration with user-interactive authentication, over an injected
// request function so that it runs without a homeserver in tests.

import { isMatrixUserId, localPartOf } from './homeserver';
import { IncompleteAnswerError } from './failure-reason';

export const SUPPORTED_STAGES = ['m.login.dummy', 'm.login.registration_token', 'org.matrix.msc3231.login.registration_token'];
const TOKEN_STAGES = new Set(['m.login.registration_token', 'org.matrix.msc3231.login.registration_token']);

export const DEVICE_DISPLAY_NAME = 'Vexlorin Desktop';

export interface SessionTokens {
  accessToken: string;
  userId: string;
  deviceId: string;
}

// What a registration gives back: the new user id. The account is created
// without signing in; a server that signs in anyway also answers the token
// of the device it made, so that device can be ended again.
export interface RegisteredAccount {
  userId: string;
  accessToken: string | null;
}

// A failed request as the registration sees it: the HTTP status and the JSON
// body of the answer, when there was one.
export interface RequestFailure {
  httpStatus?: number;
  data?: Record<string, unknown>;
  message?: string;
}

export type RegisterRequest = (body: Record<string, unknown>) => Promise<Record<string, unknown>>;

export const REGISTRATION_DISABLED_TEXT =
  'This homeserver does not allow direct password signup via /register. Create the account through the web sign-up of matrix.org (or ask your server admin), then log in here.';
export const UNSUPPORTED_STAGES_TEXT =
  'This homeserver requires unsupported registration steps in-app. Register with another Matrix client first, then log in here.';
export const TOKEN_REQUIRED_TEXT = 'This homeserver requires a registration token.';
export const NO_USER_ID_TEXT = 'Registration succeeded but no user id was returned.';
export const NOT_COMPLETED_TEXT = 'Registration did not complete. Please try again.';

// The stage list of the first flow that is not empty and has only stages
// this client can complete.
export function pickRegistrationFlow(flows: unknown): string[] | null {
  if (!Array.isArray(flows)) return null;
  for (const flow of flows) {
    const stages = (flow as { stages?: unknown } | null)?.stages;
    if (!Array.isArray(stages) || stages.length === 0) continue;
    if (stages.every((s) => typeof s === 'string' && SUPPORTED_STAGES.includes(s))) return [...stages];
  }
  return null;
}

// Text of a failure for the user: the answer's `error`, else the message.
export function failureText(err: unknown): string | null {
  const data = (err as RequestFailure | null)?.data;
  if (data && typeof data.error === 'string' && data.error) return data.error;
  const message = err instanceof Error ? err.message : (err as RequestFailure | null)?.message;
  return typeof message === 'string' && message ? message : null;
}

function accountOf(answer: Record<string, unknown>): RegisteredAccount | null {
  const { access_token: accessToken, user_id: userId } = answer;
  if (!isMatrixUserId(userId)) return null;
  return { userId, accessToken: typeof accessToken === 'string' && accessToken ? accessToken : null };
}

export async function runRegistration(
  send: RegisterRequest,
  input: { userName: string; password: string; token: string },
): Promise<RegisteredAccount> {
  // The user signs in right after; a device made now would never be used.
  const body: Record<string, unknown> = {
    username: localPartOf(input.userName),
    password: input.password,
    inhibit_login: true,
    initial_device_display_name: DEVICE_DISPLAY_NAME,
  };

  const outcome = await send(body).then(
    (answer) => ({ answer }),
    (failure: RequestFailure) => ({ failure }),
  );
  if ('answer' in outcome) {
    const account = accountOf(outcome.answer);
    if (!account) throw new IncompleteAnswerError(NO_USER_ID_TEXT);
    return account;
  }
  const first = outcome.failure;

  if ((failureText(first) ?? '').includes('Registration has been disabled')) throw new Error(REGISTRATION_DISABLED_TEXT);
  let session = first?.data?.session;
  const flows = first?.data?.flows;
  if (typeof session !== 'string' || !session || !Array.isArray(flows) || flows.length === 0) throw first;

  const stages = pickRegistrationFlow(flows);
  if (!stages) throw new Error(UNSUPPORTED_STAGES_TEXT);
  const token = input.token.trim();
  if (stages.some((s) => TOKEN_STAGES.has(s)) && !token) throw new Error(TOKEN_REQUIRED_TEXT);

  for (const [i, stage] of stages.entries()) {
    const auth: Record<string, unknown> = { type: stage, session };
    if (TOKEN_STAGES.has(stage)) auth.token = token;
    try {
      const account = accountOf(await send({ ...body, auth }));
      if (account) return account;
    } catch (err) {
      // A stage that is not the last one is answered with 401 and the
      // progress of the session; go on with the next stage.
      const failure = err as RequestFailure;
      const completed = failure?.data?.completed;
      const isLast = i === stages.length - 1;
      if (isLast || failure?.httpStatus !== 401 || !Array.isArray(completed) || !completed.includes(stage)) throw err;
      if (typeof failure.data?.session === 'string' && failure.data.session) session = failure.data.session;
    }
  }
  throw new Error(NOT_COMPLETED_TEXT);
}
