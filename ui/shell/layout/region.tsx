import type { PanelName, PanelProps } from '../slots/panels';
import { PanelSlot } from '../slots/panels';
import { PanelErrorBoundary } from './panel-error-boundary';

type RegionProps<N extends PanelName> = {
  name: N;
  /** Classes of the region's box, whatever fills it. */
  className?: string;
  /** Classes of the empty block shown while no view is provided. */
  emptyClassName?: string;
} & PanelProps[N];

/** A panel of the desktop layout: its box, its error boundary and its view. */
export function Region<N extends PanelName>({ name, className, emptyClassName, ...props }: RegionProps<N>) {
  const Slot = PanelSlot as (p: { name: N; emptyClassName?: string }) => ReturnType<typeof PanelSlot>;
  return (
    <div className={className} data-panel={name}>
      <PanelErrorBoundary name={name}>
        <Slot name={name} emptyClassName={emptyClassName} {...props} />
      </PanelErrorBoundary>
    </div>
  );
}
