// Texts of failures for the user.

/** The error's own message, when it has a non-empty one. */
export function errorMessage(err: unknown): string | null {
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    const message = (err as { message: string }).message;
    return message || null;
  }
  return null;
}

/** The content URI of an upload's answer: a plain string, or its `content_uri`. */
export function contentUriOf(answer: unknown): string | null {
  if (typeof answer === 'string') return answer;
  const uri = (answer as { content_uri?: unknown } | null)?.content_uri;
  return typeof uri === 'string' ? uri : null;
}
