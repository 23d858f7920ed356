// The PDF viewer as its openers show it: the viewer and the PDF renderer
// are fetched the first time a PDF is opened. Until they are there the dark
// backdrop shows; when fetching them fails, it says the PDF could not be
// loaded and closes like the viewer.
import { Component, lazy, Suspense, useEffect, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import type { PdfLightboxProps } from './pdf-lightbox';

const Viewer = lazy(() => import('./pdf-lightbox'));

function Backdrop({ onClose, children }: { onClose(): void; children: ReactNode }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return createPortal(
    <div className="fixed inset-below-title-bar z-50 flex items-center justify-center bg-black/90 text-white/80" data-pdf-viewer="" onClick={onClose}>
      {children}
    </div>,
    document.body,
  );
}

class ViewerBoundary extends Component<{ onClose(): void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(err: unknown) {
    console.error('Failed to load PDF:', err);
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <Backdrop onClose={this.props.onClose}>
        <span data-pdf-failed="">Failed to load PDF</span>
      </Backdrop>
    );
  }
}

export function LazyPdfLightbox(props: PdfLightboxProps) {
  return (
    <ViewerBoundary onClose={props.onClose}>
      <Suspense
        fallback={
          <Backdrop onClose={props.onClose}>
            <span data-pdf-loading="">Loading PDF...</span>
          </Backdrop>
        }
      >
        <Viewer {...props} />
      </Suspense>
    </ViewerBoundary>
  );
}
