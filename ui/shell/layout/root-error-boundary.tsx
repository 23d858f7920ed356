import { Component, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

// `titleBar`: the window's title bar above it, so that an undecorated window
// can still be moved, minimised and closed.
export function RootErrorScreen({ error, titleBar }: { error: unknown; titleBar?: ReactNode }) {
  const { t } = useTranslation();
  const message = error instanceof Error ? error.message : String(error);
  return (
    <div className="flex h-screen w-screen flex-col bg-bg-tertiary">
      {titleBar}
      <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-4 p-4" role="alert">
        <h1 className="text-2xl font-bold text-red">{t('errors.errorOccurred')}</h1>
        <p className="max-w-md text-center text-sm text-text-muted">{message}</p>
        <button
          type="button"
          className="rounded-sm bg-accent px-4 py-2 text-sm font-medium text-white hover:bg-accent-hover"
          onClick={() => window.location.reload()}
        >
          {t('actions.reload')}
        </button>
      </div>
    </div>
  );
}

/** Replaces everything below it with the error screen when a view fails. */
export class RootErrorBoundary extends Component<{ children?: ReactNode; titleBar?: ReactNode }, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  render() {
    return this.state.failed ? <RootErrorScreen error={this.state.error} titleBar={this.props.titleBar} /> : this.props.children;
  }
}
