// @vitest-environment jsdom
import { cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';

const host = vi.hoisted(() => ({ calls: [] as unknown[][], fetched: [] as string[] }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => null,
  getHttpFetch: () => (url: string) => {
    host.fetched.push(url);
    return Promise.reject(new Error('the HTTP client cannot read ' + url));
  },
}));
vi.mock('@/shell/host/host-bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/host/host-bridge')>()),
  isHost: () => true,
  callHost: (...args: unknown[]) => {
    host.calls.push(args);
    return Promise.resolve(args[0] === 'plugin:dialog|save' ? '/picked/name.png' : null);
  },
}));

const { ImageLightbox } = await import('./image-lightbox');
const { Modal } = await import('@/shell/primitives/modal');

afterEach(cleanup);

test('saving a data image without a content URI reads its bytes in the page and offers the alt text as the name', async () => {
  const onClose = vi.fn();
  const { getByTitle } = render(<ImageLightbox src="data:image/png;base64,AAEC" alt="my shot" onClose={onClose} />);
  fireEvent.click(getByTitle('common.saveImage'));
  await waitFor(() => expect(host.calls).toHaveLength(2));
  expect(host.calls[0]).toEqual([
    'plugin:dialog|save',
    { options: { defaultPath: 'my_shot.png', filters: [{ name: 'Image', extensions: ['png'] }] } },
  ]);
  expect(Array.from(host.calls[1][1] as Uint8Array)).toEqual([0, 1, 2]);
  expect(host.fetched).toEqual([]);
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(onClose).toHaveBeenCalledTimes(1);
});

test('opened from a dialog it lies above it, and Escape closes only the lightbox', () => {
  const closed: string[] = [];
  const { rerender } = render(<Modal title="Media" onClose={() => closed.push('dialog')} />);
  rerender(
    <Modal title="Media" onClose={() => closed.push('dialog')}>
      <ImageLightbox src="data:image/png;base64,AAEC" onClose={() => closed.push('lightbox')} />
    </Modal>,
  );
  const lightbox = document.querySelector<HTMLElement>('[data-lightbox]')!;
  const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
  expect(Number(lightbox.style.zIndex)).toBeGreaterThan(Number(dialog.style.zIndex));
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(closed).toEqual(['lightbox']);
});
