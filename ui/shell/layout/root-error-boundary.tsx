import { Component, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export function RootErrorScreen({ error }: { error: unknown }) {
  const { t } = useTranslation();
  const message = error instanceof Error ? error.message : String(error);
  return (
    <div className="flex h-screen w-screen flex-col items-center justify-center gap-4 bg-bg-tertiary p-4" role="alert">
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
  );
}

/** Replaces everything below it with the error screen when a view fails. */
export class RootErrorBoundary extends Component<{ children?: ReactNode }, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  render() {
    return this.state.failed ? <RootErrorScreen error={this.state.error} /> : this.props.children;
  }
}
