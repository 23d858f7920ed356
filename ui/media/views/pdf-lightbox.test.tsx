// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';

const loader = vi.hoisted(() => ({ answer: null as Blob | null }));
vi.mock('../media-loader', () => ({ fetchMediaBlob: () => Promise.resolve(loader.answer) }));
// The renderer reports the page count the test names; the page is a plain box.
const pages = vi.hoisted(() => ({ count: 3 }));
vi.mock('./pdf-document', () => ({
  default: ({ onLoaded, pageNumber }: { onLoaded(n: number): void; pageNumber: number }) => (
    <div data-testid="page" ref={() => void setTimeout(() => onLoaded(pages.count))}>
      page {pageNumber}
    </div>
  ),
}));

const { default: PdfLightbox } = await import('./pdf-lightbox');
const { Modal } = await import('@/shell/primitives/modal');

afterEach(cleanup);

const key = (k: string) => fireEvent.keyDown(window, { key: k });
const zoom = () => document.querySelector('[data-pdf-zoom]')!.textContent;
const pageText = () => document.querySelector('[data-pdf-pages]')?.textContent ?? null;

test('keys turn pages within the count and zoom within the bounds; clicks on the title close, on the page do not', async () => {
  loader.answer = new Blob(['%PDF-1.4']);
  pages.count = 3;
  const onClose = vi.fn();
  render(<PdfLightbox mxcUrl="mxc://hs/pdf" file={null} alt="report.pdf" onClose={onClose} />);
  await screen.findByTestId('page');
  await vi.waitFor(() => expect(pageText()).toBe('1 / 3'));
  for (let i = 0; i < 4; i++) key('ArrowRight');
  expect(pageText()).toBe('3 / 3');
  key('ArrowLeft');
  expect(pageText()).toBe('2 / 3');
  for (let i = 0; i < 10; i++) key('+');
  expect(zoom()).toBe('300%');
  for (let i = 0; i < 20; i++) key('-');
  expect(zoom()).toBe('50%');
  key('=');
  expect(zoom()).toBe('70%');

  fireEvent.click(screen.getByTestId('page'));
  fireEvent.click(screen.getByLabelText('Next page'));
  fireEvent.click(screen.getByLabelText('Zoom in'));
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.click(screen.getByText('report.pdf'));
  expect(onClose).toHaveBeenCalledTimes(1);
  key('Escape');
  expect(onClose).toHaveBeenCalledTimes(2);
});

test('a one-page document has no page controls; ArrowRight before the count is known does nothing', async () => {
  loader.answer = new Blob(['%PDF-1.4']);
  pages.count = 1;
  render(<PdfLightbox mxcUrl="mxc://hs/pdf" file={null} onClose={() => {}} />);
  key('ArrowRight');
  await screen.findByTestId('page');
  await act(() => new Promise((r) => setTimeout(r, 10)));
  expect(screen.getByTestId('page').textContent).toBe('page 1');
  expect(pageText()).toBeNull();
  expect(screen.getByText('PDF Preview')).toBeTruthy();
});

test.each([
  ['no content URI', null, null],
  ['a failed download', 'mxc://hs/gone', null],
])('%s ends in the failure text', async (_name, mxc, answer) => {
  loader.answer = answer;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  render(<PdfLightbox mxcUrl={mxc} file={null} onClose={() => {}} />);
  await screen.findByText('Failed to load PDF');
  expect(screen.queryByText('Loading PDF...')).toBeNull();
  expect(console.error).toHaveBeenCalledWith('Failed to load PDF:', expect.any(Error));
});

test.each([
  ['a right-to-left override', 'invoice\u202Egpj.exe', 'invoicegpj.exe'],
  ['an isolate and an embedding', 'a\u2067b\u202Bc.pdf', 'abc.pdf'],
  ['no name', undefined, 'PDF Preview'],
])('the title with %s is an isolated name without direction controls', async (_, alt, shown) => {
  loader.answer = new Blob(['%PDF-1.4']);
  render(<PdfLightbox mxcUrl="mxc://hs/pdf" file={null} alt={alt} onClose={() => {}} />);
  const title = document.querySelector('[data-pdf-title]')!;
  expect(title.tagName).toBe('BDI');
  expect(title.textContent).toBe(shown);
  await screen.findByTestId('page');
});

test('a dialog that is always on top, opened over the viewer, lies above it and takes the Escape and the arrow keys; the viewer stays', async () => {
  loader.answer = new Blob(['%PDF-1.4']);
  pages.count = 3;
  const closed: string[] = [];
  const Shown = ({ request }: { request: boolean }) => (
    <>
      <PdfLightbox mxcUrl="mxc://hs/pdf" file={null} onClose={() => closed.push('viewer')} />
      {request && <Modal title="Request" alwaysOnTop onClose={() => closed.push('request')} />}
    </>
  );
  const { rerender } = render(<Shown request={false} />);
  await screen.findByTestId('page');
  await act(() => new Promise((r) => setTimeout(r, 10)));
  rerender(<Shown request />);
  const viewer = document.querySelector<HTMLElement>('[data-pdf-viewer]')!;
  expect(Number(screen.getByRole('dialog').style.zIndex)).toBeGreaterThan(Number(viewer.style.zIndex));
  key('ArrowRight');
  expect(pageText()).toBe('1 / 3');
  key('Escape');
  expect(closed).toEqual(['request']);
  rerender(<Shown request={false} />);
  key('ArrowRight');
  expect(pageText()).toBe('2 / 3');
  key('Escape');
  expect(closed).toEqual(['request', 'viewer']);
});
