import { useLayoutEffect, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { HostResult } from '../host/host-bridge';
import type { WindowHandle } from '../host/window-controls';
import { runBeforeWindowClose, windowHandle } from '../platform/window-handle';
import { LogoMark } from '../primitives/logo-mark';

type WindowAction = 'minimize' | 'toggleMaximize' | 'close' | 'startDragging';

const FAILURE_TEXT: Record<WindowAction, string> = {
  minimize: '[titlebar] Failed to minimize:',
  toggleMaximize: '[titlebar] Failed to toggle maximize:',
  close: '[titlebar] Failed to close:',
  startDragging: '[titlebar] Failed to start dragging:',
};

function run(action: WindowAction): void {
  const handle: WindowHandle | null = windowHandle();
  if (!handle) return;
  handle[action]().then(
    (result: HostResult<null>) => {
      if (!result.ok) console.error(FAILURE_TEXT[action], result.error);
    },
    (err: unknown) => console.error(FAILURE_TEXT[action], err),
  );
}

// Title bars drawn at the moment. While there is one, the root carries
// `data-title-bar`, which gives `--title-bar-height` the bar's height: layers
// over the whole window start below it (`inset-below-title-bar`).
let barsShown = 0;

function useTitleBarSpace(): void {
  useLayoutEffect(() => {
    const root = document.documentElement;
    barsShown += 1;
    root.dataset.titleBar = '';
    return () => {
      barsShown -= 1;
      if (barsShown === 0) delete root.dataset.titleBar;
    };
  }, []);
}

const BUTTON = 'flex h-8 w-12 items-center justify-center text-text-muted hover:bg-bg-hover hover:text-text-primary';

/** The page's own window title bar: name, drag area and window buttons. */
export function TitleBar() {
  const { t } = useTranslation();
  useTitleBarSpace();
  const onBarPress = (e: MouseEvent) => {
    if (e.button === 0) run('startDragging');
  };
  return (
    <div className="flex h-8 w-full shrink-0 items-center bg-bg-tertiary select-none" onMouseDown={onBarPress} data-titlebar="">
      <div className="flex min-w-0 flex-1 items-center gap-1.5 pl-3 text-xs font-semibold text-text-muted">
        <LogoMark className="size-3.5 shrink-0 text-accent" />
        <span className="truncate">{t('app.name')}</span>
      </div>
      <div role="group" aria-label={t('common.windowControls')} className="flex" onMouseDown={(e) => e.stopPropagation()}>
        <button type="button" aria-label={t('common.minimizeWindow')} className={BUTTON} onClick={() => run('minimize')}>
          <svg viewBox="0 0 12 12" className="size-3" aria-hidden="true">
            <rect x={0} y={5} width={12} height={2} rx={1} fill="currentColor" />
          </svg>
        </button>
        <button type="button" aria-label={t('common.toggleMaximize')} className={BUTTON} onClick={() => run('toggleMaximize')}>
          <svg viewBox="0 0 12 12" className="size-3" aria-hidden="true">
            <rect x={1} y={1} width={10} height={10} rx={1} fill="none" stroke="currentColor" strokeWidth={1.5} />
          </svg>
        </button>
        <button
          type="button"
          aria-label={t('common.closeWindow')}
          className="flex h-8 w-12 items-center justify-center text-text-muted hover:bg-red hover:text-white"
          onClick={() => void runBeforeWindowClose().then(() => run('close'))}
        >
          <svg viewBox="0 0 12 12" className="size-3.5" aria-hidden="true" stroke="currentColor" strokeWidth={1.5}>
            <path d="M2 2l8 8M10 2 2 10" />
          </svg>
        </button>
      </div>
    </div>
  );
}
