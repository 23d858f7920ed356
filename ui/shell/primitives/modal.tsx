import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { useEscapeLayer } from './escape-layer';
import { FOCUSABLE_SELECTOR, wrapTarget } from './logic/focus-trap';

export interface ModalProps {
  title: ReactNode;
  onClose(): void;
  children?: ReactNode;
  wide?: boolean;
  /** Drawn above every other overlay and closed first, whenever it opened. */
  alwaysOnTop?: boolean;
}

/** A dialog frame over the page. It never closes itself: `onClose` decides. */
export function Modal({ title, onClose, children, wide, alwaysOnTop }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const close = useRef(onClose);
  useLayoutEffect(() => {
    close.current = onClose;
  });
  const layer = useEscapeLayer(onClose, { alwaysOnTop });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || !panel.current) return;
      const focusable = Array.from(panel.current.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR));
      const target = wrapTarget(focusable, document.activeElement as HTMLElement | null, e.shiftKey);
      if (target) {
        e.preventDefault();
        target.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  // Only the topmost dialog takes the focus: one beneath would take it from
  // the dialog above whenever its own content changes.
  useEffect(() => {
    const el = panel.current;
    if (!el || !layer.topmost || el.contains(document.activeElement)) return;
    el.querySelector<HTMLElement>(FOCUSABLE_SELECTOR)?.focus();
  }, [children, layer.topmost]);

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      className="fixed inset-below-title-bar flex items-center justify-center bg-black/60 p-4"
      style={{ zIndex: layer.zIndex }}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close.current();
      }}
    >
      <div ref={panel} className={`w-full ${wide ? 'max-w-2xl' : 'max-w-md'} rounded-md bg-bg-primary shadow-lg`}>
        <div className="flex items-center justify-between gap-2 px-4 pt-4">
          <h2 id={titleId} className="min-w-0 truncate text-lg font-bold text-text-primary">
            {title}
          </h2>
          <button type="button" aria-label="Close modal" onClick={() => close.current()} className="shrink-0 text-text-muted hover:text-text-primary">
            <svg viewBox="0 0 20 20" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.75}>
              <path d="M5 5l10 10M15 5 5 15" strokeLinecap="round" />
            </svg>
          </button>
        </div>
        <div className="p-4">{children}</div>
      </div>
    </div>
  );
}

export interface DialogAction {
  text: string;
  onClick(): void;
  disabled?: boolean;
  /** Drawn in red: the action removes or leaves something. */
  danger?: boolean;
  /** Names the button as `data-<name>` for the page's tests and scripts. */
  name: string;
}

export interface DialogFooterProps {
  cancelText: string;
  onCancel(): void;
  /** The dialog's own action, right of Cancel; without it only Cancel shows. */
  action?: DialogAction;
}

/** The button row at the end of a dialog: Cancel, then the dialog's action. */
export function DialogFooter({ cancelText, onCancel, action }: DialogFooterProps) {
  return (
    <div className="flex justify-end gap-2">
      <button type="button" onClick={onCancel} className="px-4 py-2 text-sm text-text-primary hover:underline">
        {cancelText}
      </button>
      {action && (
        <button
          type="button"
          {...{ [`data-${action.name}`]: '' }}
          disabled={action.disabled}
          onClick={action.onClick}
          className={`rounded-sm ${action.danger ? 'bg-red' : 'bg-accent'} px-4 py-2 text-sm font-medium text-white disabled:opacity-50`}
        >
          {action.text}
        </button>
      )}
    </div>
  );
}
