// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';

// The viewer's code: its first fetch fails, as it does offline.
const fetches = vi.hoisted(() => ({ count: 0 }));
vi.mock('./pdf-lightbox', () => {
  fetches.count += 1;
  if (fetches.count === 1) throw new Error('Failed to fetch dynamically imported module');
  return { default: ({ alt }: { alt: string }) => <p data-viewer="">{alt}</p> };
});

import { LazyPdfLightbox } from './lazy-pdf-lightbox';

afterEach(cleanup);

test('a viewer whose code could not be fetched says so and closes; the next opening fetches it again', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const onClose = vi.fn();
  const first = render(<LazyPdfLightbox mxcUrl="mxc://example.org/a" file={null} alt="a.pdf" onClose={onClose} />);
  expect((await screen.findByText('Failed to load PDF')).hasAttribute('data-pdf-failed')).toBe(true);
  screen.getByText('Failed to load PDF').click();
  expect(onClose).toHaveBeenCalled();
  first.unmount();

  render(<LazyPdfLightbox mxcUrl="mxc://example.org/a" file={null} alt="a.pdf" onClose={onClose} />);
  expect((await screen.findByText('a.pdf')).hasAttribute('data-viewer')).toBe(true);
});
