// Views whose code is fetched on their first use. A fetch that fails (the
// network dropped, or the site was updated and the old file is gone) is not
// a fault of the panel around the view: the view says so in its place, and
// its code is fetched again the next time it is shown. Errors of the loaded
// view itself still reach the panel's error boundary.
import { Component, lazy, Suspense, useState, type ComponentType, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../primitives/modal';

/** The fetch of a view's code failed. */
export class ViewLoadError extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause), { cause });
    this.name = 'ViewLoadError';
  }
}

export interface LoadFailureProps {
  /** Fetches the view's code again, in place. */
  retry(): void;
}

/** The text that takes the place of a view whose code could not be fetched. */
export function LoadFailureText() {
  const { t } = useTranslation();
  return (
    <div role="alert" data-load-failed="" className="p-4 text-center text-sm text-text-muted">
      {t('errors.viewNotLoaded')}
    </div>
  );
}

interface BoundaryProps {
  /** What takes the view's place when its code could not be fetched. */
  failure: ReactNode;
  children?: ReactNode;
}

class LoadBoundary extends Component<BoundaryProps, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo) {
    if (error instanceof ViewLoadError) console.warn('A view could not be loaded:', error.cause);
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    // Not a failed fetch: for the boundary of the panel around.
    if (!(error instanceof ViewLoadError)) throw error;
    return this.props.failure;
  }
}

interface Attempt<P> {
  id: number;
  view: ComponentType<P>;
  failed: boolean;
}

/**
 * A view whose code `load` fetches when it is first shown, and keeps. Until
 * the code has arrived `placeholder` is drawn (a node, or made from the
 * view's props); when the fetch fails, `Failure` is drawn instead (by default
 * a line of text; it gets the view's props), and the next showing of the
 * view (or the failure's `retry`) fetches again.
 */
export function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  Failure: ComponentType<P & LoadFailureProps> = LoadFailureText,
  placeholder: ReactNode | ((props: P) => ReactNode) = null,
): ComponentType<P> {
  let latest: Attempt<P> | null = null;
  let attempts = 0;
  const fresh = (): Attempt<P> => {
    const attempt: Attempt<P> = { id: ++attempts, view: () => null, failed: false };
    attempt.view = lazy(() =>
      load().then(
        (view) => ({ default: view }),
        (err: unknown) => {
          attempt.failed = true;
          throw new ViewLoadError(err);
        },
      ),
    ) as unknown as ComponentType<P>;
    latest = attempt;
    return attempt;
  };
  const current = (): Attempt<P> => (latest && !latest.failed ? latest : fresh());

  function LazyView(props: P) {
    const [attempt, setAttempt] = useState(current);
    const retry = () => setAttempt(current);
    const View = attempt.view;
    return (
      <LoadBoundary key={attempt.id} failure={<Failure {...props} retry={retry} />}>
        <Suspense fallback={typeof placeholder === 'function' ? placeholder(props) : placeholder}>
          <View {...props} />
        </Suspense>
      </LoadBoundary>
    );
  }
  return LazyView;
}

/** A dialog frame around the failure text, for views that are dialogs. */
export function LoadFailureDialog({ onClose }: { onClose(): void }) {
  const { t } = useTranslation();
  return (
    <Modal title={t('errors.errorOccurred')} onClose={onClose}>
      <LoadFailureText />
    </Modal>
  );
}
