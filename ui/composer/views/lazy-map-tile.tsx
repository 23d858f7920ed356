// The map as the location card shows it: its code is fetched the first time
// a map is shown; when that fails (offline in a browser), the card shows a
// short notice in its place and the rest of the pane carries on; the next
// map shown fetches it again.
import { Component, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { lazyView } from '@/shell/layout/lazy-view';
import type { MapTileProps } from './map-tile';

function CouldNotLoadMap() {
  const { t } = useTranslation();
  return (
    <div className="flex h-10 items-center justify-center rounded-lg bg-bg-tertiary text-xs text-text-muted" data-map-unavailable="">
      {t('location.couldNotLoadMap')}
    </div>
  );
}

const MapTile = lazyView<MapTileProps>(
  () => import('./map-tile').then((m) => m.default),
  CouldNotLoadMap,
  (props) => <div className="rounded-lg bg-bg-tertiary" style={{ width: props.width ?? '100%', height: props.height ?? 200 }} />,
);

// The map's own failures, once its code is there.
class MapBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch() {}
  render() {
    return this.state.failed ? <CouldNotLoadMap /> : this.props.children;
  }
}

export function LazyMapTile(props: MapTileProps) {
  return (
    <MapBoundary>
      <MapTile {...props} />
    </MapBoundary>
  );
}
