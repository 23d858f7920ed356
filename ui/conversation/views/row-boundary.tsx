import { Component, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

function RowFailed() {
  const { t } = useTranslation();
  return (
    <div className="px-4 py-0.5 text-xs text-text-muted italic" role="note" data-row-error="">
      {t('errors.errorOccurred')}
    </div>
  );
}

/**
 * Keeps one message that cannot be drawn from taking its room down: the row
 * shows one muted line instead.
 */
export class RowBoundary extends Component<{ eventId: string; children?: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error('[MessageTimeline] row', this.props.eventId, 'failed to render:', error);
  }

  render() {
    return this.state.failed ? <RowFailed /> : this.props.children;
  }
}
