// @vitest-environment jsdom
import { afterEach, beforeAll, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { provideThumbnailHook } from '@/shell/slots/thumbnail';
import { useEmojiPackStore } from '@/sync';
import { EmojiPicker } from './emoji-picker';

const asked = new Set<string>();
const observed: { el: Element; cb: IntersectionObserverCallback }[] = [];

beforeAll(() => {
  provideThumbnailHook((mxc) => {
    if (mxc) asked.add(mxc);
    return { url: mxc ? `blob:${mxc}` : null, loading: false };
  });
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(private cb: IntersectionObserverCallback) {}
      observe(el: Element) {
        observed.push({ el, cb: this.cb });
      }
      disconnect() {}
    },
  );
});
afterEach(cleanup);

const pack = (prefix: string, n: number) => ({
  emojis: Array.from({ length: n }, (_, i) => ({ shortcode: `${prefix}${i}`, url: `mxc://hs/${prefix}${i}` })),
});

test('custom emoji of packs at the cap: repeated shortcodes once, the user pack whole, thumbnails only as they come into view', () => {
  useEmojiPackStore.setState({
    roomPacks: {
      '!r': new Map([
        ['a', pack('e', 1000)],
        ['b', pack('e', 1000)],
      ]),
    },
    userPack: pack('e', 2),
  });
  const onSelect = vi.fn();
  const onClose = vi.fn();
  const { container } = render(<EmojiPicker roomId="!r" onSelect={onSelect} onClose={onClose} />);
  fireEvent.click([...container.querySelectorAll('button')].find((b) => b.textContent === '★')!);
  const shown = container.querySelectorAll('[data-custom-emoji]');
  expect(shown).toHaveLength(1002);
  expect(asked.size).toBe(0);
  act(() => {
    for (const o of observed.slice(0, 16))
      o.cb([{ isIntersecting: true, target: o.el } as unknown as IntersectionObserverEntry], {} as IntersectionObserver);
  });
  expect(asked.size).toBe(16);
  fireEvent.click(shown[3].closest('button')!);
  expect(onSelect).toHaveBeenCalledWith(':e3:');
  expect(onClose).toHaveBeenCalled();
});

test('searching shows every built-in emoji under "All" and the custom ones that match', () => {
  useEmojiPackStore.setState({ roomPacks: { '!r': new Map([['a', pack('party', 3)]]) }, userPack: null });
  const { container } = render(<EmojiPicker roomId="!r" onSelect={() => {}} onClose={() => {}} />);
  fireEvent.change(container.querySelector('input')!, { target: { value: 'PARTY1' } });
  expect(container.querySelectorAll('button[data-emoji]')).toHaveLength(442);
  expect([...container.querySelectorAll('[data-custom-emoji]')].map((e) => e.getAttribute('data-custom-emoji'))).toEqual(['party1']);
});

test('open in a dialog, Escape closes the picker and leaves the dialog, wherever the focus is', async () => {
  const { Modal } = await import('@/shell/primitives/modal');
  const closed: string[] = [];
  const Shown = ({ picker }: { picker: boolean }) => (
    <Modal title="Create channel" onClose={() => closed.push('dialog')}>
      {picker && <EmojiPicker onSelect={() => {}} onClose={() => closed.push('picker')} />}
    </Modal>
  );
  const { rerender, getByRole } = render(<Shown picker={false} />);
  rerender(<Shown picker />);
  getByRole('button', { name: 'Close modal' }).focus();
  fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
  expect(closed).toEqual(['picker']);
  rerender(<Shown picker={false} />);
  fireEvent.keyDown(document.body, { key: 'Escape' });
  expect(closed).toEqual(['picker', 'dialog']);
});
