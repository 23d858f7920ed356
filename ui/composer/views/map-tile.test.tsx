// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import MapTile from './map-tile';
import { mapTileUrl } from '../../../vite/build-settings';

afterEach(cleanup);

const tiles = (c: HTMLElement) => [...c.querySelectorAll('img[data-tile]')].map((i) => i.getAttribute('src')!);

test('nine tiles around the centre tile, rows top to bottom; a failed one hides and the others stay', () => {
  const { container } = render(<MapTile center={{ lat: 52.52, lng: 13.405 }} />);
  const srcs = tiles(container);
  expect(srcs).toHaveLength(9);
  expect(srcs[0]).toBe(`${mapTileUrl({})}/15/17603/10745.png`);
  expect(srcs[4]).toBe(`${mapTileUrl({})}/15/17604/10746.png`);
  expect(srcs[8]).toBe(`${mapTileUrl({})}/15/17605/10747.png`);
  // With width "100%" the view centres as if it were 600 px wide.
  expect((container.querySelector('[data-map-layer]') as HTMLElement).style.transform).toBe(
    `translate(${300 - 17604.5 * 256}px, ${100 - 10746.5 * 256}px)`,
  );
  fireEvent.error(container.querySelector('img[data-tile="17603/10745"]')!);
  expect(tiles(container)).toHaveLength(8);
});

test.each([
  ['on the date line: the column beyond it is not asked for', { lat: 10, lng: 180 }, 6],
  ['near the date line in the west', { lat: 10, lng: -179.999 }, 6],
  ['latitude 999', { lat: 999, lng: 0 }, 0],
  ['not numbers', { lat: NaN, lng: Infinity }, 0],
  ['a pole', { lat: 90, lng: 0 }, 0],
])('%s', (_name, center, count) => {
  const { container } = render(<MapTile center={center} />);
  const srcs = tiles(container);
  expect(srcs).toHaveLength(count);
  for (const s of srcs) expect(s).not.toMatch(/NaN|Infinity|\/-/);
  expect(container.querySelector('[data-map-attribution]')).not.toBeNull();
});

test('a marker whose geo URI does not parse is skipped, the others drawn', () => {
  const markers = [
    { geoUri: 'geo:52.52,13.405', senderName: 'A', eventId: '$a' },
    { geoUri: 'geo:999x', senderName: 'B', eventId: '$b' },
    { geoUri: `geo:${'9'.repeat(400)},1`, senderName: 'C', eventId: '$c' },
  ];
  const { container } = render(<MapTile center={{ lat: 52.52, lng: 13.405 }} markers={markers} width={300} height={160} />);
  expect([...container.querySelectorAll('[data-marker]')].map((m) => m.getAttribute('data-marker'))).toEqual(['$a']);
});

test('the tile server setting: https only, default OpenStreetMap', () => {
  expect(mapTileUrl({})).toBe('https://tile.openstreetmap.org');
  expect(mapTileUrl({ VEXLORIN_MAP_TILE_URL: 'https://127.0.0.1:8443/tiles/' })).toBe('https://127.0.0.1:8443/tiles');
  expect(() => mapTileUrl({ VEXLORIN_MAP_TILE_URL: 'http://tiles.example' })).toThrow();
  expect(() => mapTileUrl({ VEXLORIN_MAP_TILE_URL: 'tiles' })).toThrow();
});
