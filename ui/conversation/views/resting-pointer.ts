// Which message row the pointer is on, also while it rests. Browsers tell an
// element that the pointer entered or left when the pointer moves, but not
// always when a row is drawn, replaced or moved under a pointer that stays
// where it is (a sent message's row landing where the pointer waits). Rows
// hear of it from here: after rows are drawn or removed, change size or
// scroll, the row under the last known pointer position is looked up again.

export interface RowPointer {
  enter(): void;
  leave(): void;
}

const ROW = '[data-message-item]';
const rows = new Map<Element, RowPointer>();
let at: { x: number; y: number } | null = null;
/** The row the pointer was last known to be on. */
let under: RowPointer | null = null;
let frame = 0;
let sizes: ResizeObserver | null = null;

const rowAt = (target: EventTarget | null): RowPointer | null => {
  const row = target instanceof Element ? target.closest(ROW) : null;
  return row ? (rows.get(row) ?? null) : null;
};

function look(): void {
  frame = 0;
  if (!at) return;
  const found = rowAt(document.elementFromPoint(at.x, at.y) as Element | null);
  if (found === under) return;
  const left = under;
  under = found;
  left?.leave();
  found?.enter();
}

function lookSoon(): void {
  if (at && !frame) frame = requestAnimationFrame(look);
}

// The rows' own enter and leave handlers follow a moving pointer; here it is only noted.
function onMove(e: PointerEvent): void {
  if (e.pointerType === 'touch') {
    at = null;
    under = null;
    return;
  }
  at = { x: e.clientX, y: e.clientY };
  under = rowAt(e.target);
}

function onOut(e: MouseEvent): void {
  if (e.relatedTarget) return;
  at = null;
  under = null;
}

const QUIET = { capture: true, passive: true };

// What is listened to while rows are watched.
const listeners = (): [EventTarget, string, EventListener, AddEventListenerOptions | boolean][] => [
  [document, 'pointermove', onMove as EventListener, QUIET],
  [document, 'pointerdown', onMove as EventListener, QUIET],
  [document, 'mouseout', onOut as EventListener, true],
  [document, 'scroll', lookSoon, QUIET],
  [window, 'resize', lookSoon, false],
];

function listen(): void {
  for (const [target, type, listener, options] of listeners()) target.addEventListener(type, listener, options);
  sizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(lookSoon);
}

function stop(): void {
  for (const [target, type, listener, options] of listeners()) target.removeEventListener(type, listener, options);
  sizes?.disconnect();
  sizes = null;
  cancelAnimationFrame(frame);
  frame = 0;
  at = null;
  under = null;
}

/** Keeps a row told of the pointer resting on it or leaving it; the returned function ends that. */
export function watchRowPointer(row: Element, pointer: RowPointer): () => void {
  if (rows.size === 0) listen();
  rows.set(row, pointer);
  sizes?.observe(row);
  lookSoon();
  return () => {
    rows.delete(row);
    sizes?.unobserve(row);
    if (under === pointer) under = null;
    if (rows.size === 0) stop();
    else lookSoon();
  };
}
