// Overlays that close on Escape wherever the focus is: in their field, on
// their own panel, on the title bar or nowhere at all. Of several, only the
// one opened last closes; the key goes no further, so a dialog beneath stays.

import { useEffect, useLayoutEffect, useRef } from 'react';

type Close = { current: () => void };

const layers: Close[] = [];

function onKeyDown(e: KeyboardEvent): void {
  const top = layers.at(-1);
  if (e.key !== 'Escape' || !top) return;
  e.preventDefault();
  e.stopPropagation();
  top.current();
}

/** Closes the calling overlay on Escape while it is the topmost of its kind. */
export function useEscapeLayer(onClose: () => void): void {
  const close = useRef(onClose);
  useLayoutEffect(() => {
    close.current = onClose;
  });
  useEffect(() => {
    const layer: Close = { current: () => close.current() };
    layers.push(layer);
    if (layers.length === 1) window.addEventListener('keydown', onKeyDown, true);
    return () => {
      layers.splice(layers.indexOf(layer), 1);
      if (layers.length === 0) window.removeEventListener('keydown', onKeyDown, true);
    };
  }, []);
}
