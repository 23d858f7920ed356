import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { MARKDOWN_MAX_LENGTH, readMarkdown } from './markdown';

// The link stand-in, made to fail the way the test says: a stand-in that no
// longer fits the Markdown library throws where it reads the library's rules.
const fault = vi.hoisted(() => ({ thrown: null as (() => never) | null }));
vi.mock('./markdown-rules', async (importOriginal) => {
  const original = await importOriginal<typeof import('./markdown-rules')>();
  return {
    ...original,
    linkMatcher: () => {
      const own = original.linkMatcher();
      const exec = (s: string) => (fault.thrown ? fault.thrown() : own.exec(s));
      return { exec, test: (s: string) => exec(s) !== null };
    },
  };
});

const LINK = 'see [the guide](https://example.org/guide)';

let logged: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  logged = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  fault.thrown = null;
  vi.restoreAllMocks();
});

// Deep enough to exhaust any engine's stack: the engine's own error.
function recurse(n: number): number {
  return n === 0 ? 0 : 1 + recurse(n - 1) + recurse(0);
}

test.each([
  ['the work budget spent', null, '['.repeat(MARKDOWN_MAX_LENGTH)],
  ['the stack exhausted (this engine)', () => recurse(1e7) as never, LINK],
  [
    'the stack exhausted (the desktop engine)',
    () => {
      throw new RangeError('Maximum call stack size exceeded.');
    },
    LINK,
  ],
])('%s: the body is plain text and nothing is logged', (_name, thrown, body) => {
  fault.thrown = thrown;
  expect(readMarkdown(body)).toBeNull();
  expect(logged).not.toHaveBeenCalled();
});

test('any other error in a reading shows the body as plain text and is logged once for the session', () => {
  expect(JSON.stringify(readMarkdown(LINK))).toContain('"type":"link"');
  const typeError = new TypeError("Cannot read properties of undefined (reading 'exec')");
  fault.thrown = () => {
    throw typeError;
  };
  expect(readMarkdown(LINK)).toBeNull();
  expect(readMarkdown(LINK + ' again')).toBeNull();
  expect(logged).toHaveBeenCalledOnce();
  expect(logged.mock.calls[0]).toContain(typeError);

  // Another kind of error is logged too, once.
  const otherError = new RangeError('Invalid array length');
  fault.thrown = () => {
    throw otherError;
  };
  expect(readMarkdown(LINK)).toBeNull();
  expect(readMarkdown(LINK)).toBeNull();
  expect(logged).toHaveBeenCalledTimes(2);
  expect(logged.mock.calls[1]).toContain(otherError);

  // Ordinary readings go on as before once the fault is gone.
  fault.thrown = null;
  expect(JSON.stringify(readMarkdown(LINK))).toContain('"type":"link"');
});
