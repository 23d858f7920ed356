import { PanelSlot, type PanelName, type PanelProps } from '../slots/panels';
import { PanelErrorBoundary } from './panel-error-boundary';

interface RegionProps<N extends PanelName> {
  name: N;
  /** What the layout hands to the region's view. */
  props: PanelProps[N];
  /** Classes of the region's box, whatever fills it. */
  className?: string;
  /** Classes of the empty block shown while no view is provided. */
  emptyClassName?: string;
}

/** A panel of the desktop layout: its box, its error boundary and its view. */
export function Region<N extends PanelName>({ name, props, className, emptyClassName }: RegionProps<N>) {
  return (
    <div className={className} data-panel={name}>
      <PanelErrorBoundary name={name}>
        <PanelSlot name={name} props={props} emptyClassName={emptyClassName} />
      </PanelErrorBoundary>
    </div>
  );
}
