// The one shape of an operation's outcome, and the one way a failure is
// turned into what the user reads. Operations live in each area's `actions/`
// folder, one per file; views call them and never talk to the server
// themselves. An operation never throws: a failure is logged under its own
// prefix and comes back as the text to show, which the view puts either in
// its own error line or in the notice list (`notify`).
import { notify } from '../stores/notice-store';

export type ActionResult<T> = { ok: true; value: T } | { ok: false; error: string };

export const succeeded = <T>(value: T): ActionResult<T> => ({ ok: true, value });
export const failed = (error: string): ActionResult<never> => ({ ok: false, error });

/** The error's own message, when it has a non-empty one. */
export function errorMessage(err: unknown): string | null {
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message || null;
  }
  return null;
}

export interface Failure {
  /** What the console log of the failure starts with, e.g. "Failed to kick:". */
  log: string;
  /** The text the user reads, from the error. */
  text(err: unknown): string;
}

/** The error's own message, else `fallback` (read when needed, so a translation is taken in the current language). */
export const messageOr =
  (fallback: () => string) =>
  (err: unknown): string =>
    errorMessage(err) ?? fallback();

/** Runs `run`; a thrown error is logged and becomes a failure with the user's text. */
export async function attempt<T>(failure: Failure, run: () => Promise<T>): Promise<ActionResult<T>> {
  try {
    return succeeded(await run());
  } catch (err) {
    console.error(failure.log, err);
    return failed(failure.text(err));
  }
}

/** Shows a failed result in the notice list; passes the result on. */
export function notifyFailure<T>(result: ActionResult<T>): ActionResult<T> {
  if (!result.ok) notify(result.error);
  return result;
}
