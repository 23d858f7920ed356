// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, expect, test, vi } from 'vitest';
import { scrollRootOf, useNearViewport } from './near-viewport';

type Callback = (entries: { isIntersecting: boolean }[]) => void;
const observers: { callback: Callback; options: IntersectionObserverInit; disconnected: boolean }[] = [];

class FakeObserver {
  private readonly record;
  constructor(callback: Callback, options: IntersectionObserverInit) {
    this.record = { callback, options, disconnected: false };
    observers.push(this.record);
  }
  observe() {}
  disconnect() {
    this.record.disconnected = true;
  }
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  observers.length = 0;
});

function Probe() {
  const ref = useRef<HTMLDivElement>(null);
  const near = useNearViewport(ref);
  return (
    <div style={{ overflowY: 'auto' }} data-scroller="">
      <div>
        <div ref={ref} data-near={String(near)} />
      </div>
    </div>
  );
}

test('an element is near only while the observer reports it within reach, watched against its scrolling ancestor', () => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  const { container, unmount } = render(<Probe />);
  const probe = () => container.querySelector('[data-near]')!.getAttribute('data-near');
  expect(probe()).toBe('false');
  expect(observers).toHaveLength(1);
  expect(observers[0].options.root).toBe(container.querySelector('[data-scroller]'));
  act(() => observers[0].callback([{ isIntersecting: true }]));
  expect(probe()).toBe('true');
  // Several answers at once: the latest counts.
  act(() => observers[0].callback([{ isIntersecting: true }, { isIntersecting: false }]));
  expect(probe()).toBe('false');
  unmount();
  expect(observers[0].disconnected).toBe(true);
});

test('without an observer everything is near', () => {
  vi.stubGlobal('IntersectionObserver', undefined);
  const { container } = render(<Probe />);
  expect(container.querySelector('[data-near]')!.getAttribute('data-near')).toBe('true');
});

test('the scrolling root is the nearest ancestor that scrolls vertically, else the window', () => {
  document.body.innerHTML =
    '<div id="a" style="overflow-y: scroll"><div id="b" style="overflow-x: auto"><span id="c"></span></div></div><p id="d"></p>';
  expect(scrollRootOf(document.getElementById('c')!)).toBe(document.getElementById('a'));
  expect(scrollRootOf(document.getElementById('d')!)).toBeNull();
});
