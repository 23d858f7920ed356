// A page that shows the map as the location card does, for the map tests.
import { createRoot } from 'react-dom/client';
import { LazyMapTile } from '@/composer';

const root = createRoot(document.getElementById('root') ?? document.body.appendChild(document.createElement('div')));

const harness = {
  show: (lat: number, lng: number) => root.render(<LazyMapTile key={`${lat},${lng}`} center={{ lat, lng }} height={160} />),
};

export type MapHarness = typeof harness;
(window as unknown as { __map: MapHarness }).__map = harness;
