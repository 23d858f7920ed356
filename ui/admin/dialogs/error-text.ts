// The text a failure shows: the error's own message when it has one.
export function errorMessage(err: unknown): string | null {
  const message = (err as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : null;
}
