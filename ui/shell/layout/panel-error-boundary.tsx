import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  name: string;
  children?: ReactNode;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Keeps a failing panel from taking the rest of the layout down. */
export class PanelErrorBoundary extends Component<Props, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo) {
    console.error(`[${this.props.name}] render error:`, error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex flex-col items-center justify-center p-4 text-center text-xs text-text-muted" role="alert">
        <span>{this.props.name} failed to load</span>
        <span className="max-w-[200px] break-all text-red">{messageOf(this.state.error)}</span>
      </div>
    );
  }
}
