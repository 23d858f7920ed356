// One stack for every overlay: dialogs, viewers, full-window pages, menus
// and popovers. Its order is both what is drawn on top and what Escape
// closes: an overlay opened later lies above those opened before it (of two
// opening together, the inner or later one), and one that is always on top
// lies above all others whenever it opened. Escape closes only the topmost,
// wherever the focus is: in its field, on its own panel, on the title bar or
// nowhere at all; the key goes no further, so what lies beneath stays.

import { useLayoutEffect, useRef, useSyncExternalStore } from 'react';

interface Layer {
  readonly order: number;
  readonly onTop: boolean;
  close(): void;
}

/** Bottom first. */
const layers: Layer[] = [];
const watchers = new Set<() => void>();
let opened = 0;

/** The z-index of the lowest overlay; each one above it takes the next. */
const OVERLAY_Z = 50;

function below(a: Layer, b: Layer): boolean {
  return a.onTop === b.onTop ? a.order < b.order : b.onTop;
}

function onKeyDown(e: KeyboardEvent): void {
  const top = layers.at(-1);
  if (e.key !== 'Escape' || !top) return;
  e.preventDefault();
  e.stopPropagation();
  top.close();
}

function changed(): void {
  for (const watch of watchers) watch();
}

function add(layer: Layer): void {
  const at = layers.findIndex((l) => below(layer, l));
  layers.splice(at < 0 ? layers.length : at, 0, layer);
  if (layers.length === 1) window.addEventListener('keydown', onKeyDown, true);
  changed();
}

function remove(layer: Layer): void {
  layers.splice(layers.indexOf(layer), 1);
  if (layers.length === 0) window.removeEventListener('keydown', onKeyDown, true);
  changed();
}

/** Whether an overlay that is always on top shows: anything opened now would lie unseen beneath it. */
export function alwaysOnTopShown(): boolean {
  return layers.at(-1)?.onTop === true;
}

function watch(onChange: () => void): () => void {
  watchers.add(onChange);
  return () => watchers.delete(onChange);
}

export interface EscapeLayerOptions {
  /** Whether the overlay is open; a closed one neither counts nor takes Escape. */
  open?: boolean;
  /** Above every other overlay whenever it opened: for what must not go unseen. */
  alwaysOnTop?: boolean;
}

export interface EscapeLayer {
  /** The z-index that draws the overlay at its place in the stack. */
  zIndex: number;
  /** Whether it is the topmost overlay. */
  topmost: boolean;
}

/** Takes the calling overlay into the stack while it is open: Escape closes it while it is the topmost. */
export function useEscapeLayer(onClose: () => void, { open = true, alwaysOnTop = false }: EscapeLayerOptions = {}): EscapeLayer {
  const close = useRef(onClose);
  useLayoutEffect(() => {
    close.current = onClose;
  });
  // Numbered when rendered open, parents before children, so that an inner
  // overlay opening with its outer one lies above it.
  const order = useRef<number | null>(null);
  if (!open) order.current = null;
  else order.current ??= ++opened;
  const layer = useRef<Layer | null>(null);
  useLayoutEffect(() => {
    if (!open || order.current === null) return;
    const own: Layer = { order: order.current, onTop: alwaysOnTop, close: () => close.current() };
    layer.current = own;
    add(own);
    return () => {
      layer.current = null;
      remove(own);
    };
  }, [open, alwaysOnTop]);
  // Its place from the bottom, doubled, plus one while it is the topmost; -1 while not in the stack.
  const seen = useSyncExternalStore(watch, () => {
    const at = layer.current ? layers.indexOf(layer.current) : -1;
    return at < 0 ? -1 : at * 2 + (at === layers.length - 1 ? 1 : 0);
  });
  return { zIndex: OVERLAY_Z + Math.max(0, seen >> 1), topmost: seen >= 0 && seen % 2 === 1 };
}
