// Whether an element is within about one screen of the visible part of its
// scrolling container. Attachment views use it to hold their pictures and
// videos only while near: far rows drop their source, so the page holds no
// more decoded media than the few screens around the view.

import { useEffect, useState, type RefObject } from 'react';

/** The nearest ancestor that scrolls vertically, or null for the window. */
export function scrollRootOf(el: Element): Element | null {
  for (let up = el.parentElement; up; up = up.parentElement) {
    const overflow = getComputedStyle(up).overflowY;
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') return up;
  }
  return null;
}

/**
 * True while the element is within one container height above or below the
 * visible area. Without IntersectionObserver (tests outside a browser)
 * everything counts as near. Before the first answer, nothing is near.
 */
export function useNearViewport(ref: RefObject<Element | null>): boolean {
  const [near, setNear] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        const last = entries[entries.length - 1];
        if (last) setNear(last.isIntersecting);
      },
      { root: scrollRootOf(el), rootMargin: '100% 0px' },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return near;
}
