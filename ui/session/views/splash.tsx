import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

// Three pulsing rings around a dot, in the accent colour.
export function SplashLogo() {
  return (
    <svg width={64} height={64} viewBox="0 0 64 64" className="text-accent" aria-hidden="true">
      <circle className="vexl-ring vexl-ring--3" cx={32} cy={32} r={26} fill="none" stroke="currentColor" strokeWidth={1.5} strokeOpacity={0.25} />
      <circle className="vexl-ring vexl-ring--2" cx={32} cy={32} r={17} fill="none" stroke="currentColor" strokeWidth={1.5} strokeOpacity={0.45} />
      <circle className="vexl-ring" cx={32} cy={32} r={9} fill="none" stroke="currentColor" strokeWidth={1.5} strokeOpacity={0.7} />
      <circle cx={32} cy={32} r={3} fill="currentColor" />
    </svg>
  );
}

// `titleBar`: the window's title bar above it, so an undecorated window can
// still be moved, minimised and closed while the splash shows.
export function Splash({ status, children, titleBar }: { status: string; children?: ReactNode; titleBar?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className="flex h-full w-full flex-col bg-bg-tertiary">
      {titleBar}
      <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-5 p-4" data-splash="">
        <SplashLogo />
        <div className="text-sm font-semibold tracking-widest text-text-primary">{t('app.name')}</div>
        <div className="text-center text-sm text-text-secondary" role="status">
          {status}
        </div>
        {children}
      </div>
    </div>
  );
}

// What went wrong under a splash that waits no more: in the page's main text
// colour, which every theme keeps readable on the splash's background, and
// framed in the theme's red so that it still reads as an error.
export function SplashProblem({ kind, children }: { kind: 'restore' | 'sync'; children: ReactNode }) {
  const marker = kind === 'restore' ? { 'data-restore-error': '' } : { 'data-sync-error': '' };
  return (
    <p className="max-w-md rounded border border-red/60 bg-red/10 px-3 py-2 text-center text-sm text-text-primary" {...marker}>
      {children}
    </p>
  );
}
