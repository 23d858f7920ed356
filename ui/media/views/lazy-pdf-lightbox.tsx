// The PDF viewer as its openers show it: the viewer and the PDF renderer
// are fetched the first time a PDF is opened. Until they are there the dark
// backdrop shows; when fetching them fails, it says the PDF could not be
// loaded and closes like the viewer, and the next opening fetches them again.
import { Component, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { lazyView } from '@/shell/layout/lazy-view';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import type { PdfLightboxProps } from './pdf-lightbox';

function Backdrop({ onClose, children }: { onClose(): void; children: ReactNode }) {
  const layer = useEscapeLayer(onClose);
  return createPortal(
    <div
      className="fixed inset-below-title-bar flex items-center justify-center bg-black/90 text-white/80"
      style={{ zIndex: layer.zIndex }}
      data-pdf-viewer=""
      onClick={onClose}
    >
      {children}
    </div>,
    document.body,
  );
}

function Failed({ onClose }: { onClose(): void }) {
  return (
    <Backdrop onClose={onClose}>
      <span data-pdf-failed="">Failed to load PDF</span>
    </Backdrop>
  );
}

const Viewer = lazyView<PdfLightboxProps>(
  () => import('./pdf-lightbox').then((m) => m.default),
  Failed,
  ({ onClose }) => (
    <Backdrop onClose={onClose}>
      <span data-pdf-loading="">Loading PDF...</span>
    </Backdrop>
  ),
);

// The viewer's own failures, once its code is there.
class ViewerBoundary extends Component<{ onClose(): void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(err: unknown) {
    console.error('Failed to load PDF:', err);
  }
  render() {
    return this.state.failed ? <Failed onClose={this.props.onClose} /> : this.props.children;
  }
}

export function LazyPdfLightbox(props: PdfLightboxProps) {
  return (
    <ViewerBoundary onClose={props.onClose}>
      <Viewer {...props} />
    </ViewerBoundary>
  );
}
