import { expect, test } from 'vitest';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { makePdf } from '../../../testing/fixtures/pdf-fixtures';
import { plainLinks } from './pdf-document';

// pdf.js in this process, as its own fake worker.
const workerModule: string = 'pdfjs-dist/legacy/build/pdf.worker.mjs';
(globalThis as { pdfjsWorker?: unknown }).pdfjsWorker = await import(/* @vite-ignore */ workerModule);

async function linksOf(pdf: Uint8Array): Promise<unknown[]> {
  const task = getDocument({ data: pdf });
  try {
    const page = await (await task.promise).getPage(1);
    return plainLinks(await page.getAnnotations({ intent: 'display' })).map((a) => (a as { url?: string }).url ?? null);
  } finally {
    await task.destroy();
  }
}

test.each([
  ['a plain URI link', undefined, ['https://example.org/from-pdf']],
  ['a script calling app.launchURL', '<< /S /JavaScript /JS (app.launchURL\\("https://evil.example/a", true\\)) >>', []],
  ['a script calling window.open', '<< /S /JavaScript /JS (window.open\\("https://evil.example/b"\\)) >>', []],
  ['a launch action in a new window', '<< /S /Launch /F (https://evil.example/c) /NewWindow true >>', []],
])('%s: the links of the page', async (_name, action, expected) => {
  expect(await linksOf(makePdf(1, 'https://example.org/from-pdf', action))).toEqual(expected);
});
