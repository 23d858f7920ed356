// Floating menus: closed by a press outside or Escape, and kept whole inside
// the window however close to its edge they open.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import { placeMenu } from '../logic/placement';

/** Calls `onClose` on a mouse press outside every given element, and on Escape. */
export function useDismiss(refs: readonly RefObject<HTMLElement | null>[], onClose: () => void, escape = true): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEscapeLayer(onClose, { open: escape });
  useEffect(() => {
    const press = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (refs.some((r) => r.current && target && r.current.contains(target))) return;
      close.current();
    };
    document.addEventListener('mousedown', press);
    return () => document.removeEventListener('mousedown', press);
    // The element refs are stable for the menu's life.
  }, []);
}

export function FloatingMenu({ x, y, onClose, children, label }: { x: number; y: number; onClose(): void; children: ReactNode; label: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  useDismiss([ref], onClose);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    setPos(placeMenu({ x, y }, { width: box.width, height: box.height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y]);
  return (
    <div
      ref={ref}
      role="menu"
      aria-label={label}
      className="fixed z-50 min-w-[180px] rounded-md bg-bg-tertiary p-1.5 text-sm text-text-secondary shadow-xl"
      style={{ left: pos.left, top: pos.top }}
      data-floating-menu={label}
    >
      {children}
    </div>
  );
}

export function MenuItem({ onClick, children, danger = false }: { onClick(): void; children: ReactNode; danger?: boolean }) {
  return (
    <button
      type="button"
      role="menuitem"
      onClick={onClick}
      className={`flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left ${
        danger ? 'text-red hover:bg-red hover:text-white' : 'hover:bg-accent hover:text-white'
      }`}
    >
      {children}
    </button>
  );
}

export function MenuDivider() {
  return <div className="mx-1 my-1 h-px bg-bg-active" role="separator" />;
}
