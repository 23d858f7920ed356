// What an upload answered: the content URI of the stored file.

/** The content URI of an upload's answer: a plain string, or its `content_uri`. */
export function contentUriOf(answer: unknown): string | null {
  if (typeof answer === 'string') return answer;
  const uri = (answer as { content_uri?: unknown } | null)?.content_uri;
  return typeof uri === 'string' ? uri : null;
}
