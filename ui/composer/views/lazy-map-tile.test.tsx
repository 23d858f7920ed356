// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';

// The map's code: its first fetch fails, as it does offline.
const fetches = vi.hoisted(() => ({ count: 0 }));
vi.mock('./map-tile', () => {
  fetches.count += 1;
  if (fetches.count === 1) throw new Error('Failed to fetch dynamically imported module');
  return { default: () => <p data-map="">the map</p> };
});

import { LazyMapTile } from './lazy-map-tile';

afterEach(cleanup);

test('a map whose code could not be fetched shows the notice; the next map shown fetches it again', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const first = render(<LazyMapTile center={{ lat: 52.5, lng: 13.4 }} />);
  await screen.findByText('location.couldNotLoadMap');
  first.unmount();

  render(<LazyMapTile center={{ lat: 52.5, lng: 13.4 }} />);
  expect((await screen.findByText('the map')).hasAttribute('data-map')).toBe(true);
});
