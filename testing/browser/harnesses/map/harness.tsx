// A page that shows the map as the location card does, for the map tests.
import { createRoot } from 'react-dom/client';
import { LazyMapTile } from '@/composer';

const root = createRoot(document.getElementById('root') ?? document.body.appendChild(document.createElement('div')));

const harness = {
  /** The map around a location; with `pins`, a marker and the own location at its centre. */
  show: (lat: number, lng: number, pins = false) =>
    root.render(
      <LazyMapTile
        key={`${lat},${lng}`}
        center={{ lat, lng }}
        height={160}
        markers={pins ? [{ geoUri: `geo:${lat},${lng}`, senderName: 'Bob', eventId: '$pin' }] : undefined}
        myLocation={pins ? { lat, lng } : undefined}
      />,
    ),
};

export type MapHarness = typeof harness;
(window as unknown as { __map: MapHarness }).__map = harness;
