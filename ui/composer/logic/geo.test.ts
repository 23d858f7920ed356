import { expect, test } from 'vitest';
import { formatGeoUri, inWorld, nineTiles, parseGeoUri, project, tileOf } from './geo';

test.each([
  ['geo:52.52,13.405;u=20', { lat: 52.52, lng: 13.405 }],
  ['see geo:-33.9,-70.1 there', { lat: -33.9, lng: -70.1 }],
  ['geo:,13.4', null],
  ['geo:+52,13', null],
  ['geo:.5,13', null],
  ['geo:1e3,13', null],
  [`geo:${'9'.repeat(400)},1`, null],
  [42, null],
  [null, null],
])('parseGeoUri(%j)', (text, want) => {
  expect(parseGeoUri(text)).toEqual(want);
});

test('a position is written in its shortest exact form', () => {
  expect(formatGeoUri(52.52, 13.405, 20)).toBe('geo:52.52,13.405;u=20');
  expect(formatGeoUri(-1e-7, 1.5e-10, 1e21)).toBe('geo:-0.0000001,0.00000000015;u=1000000000000000000000');
  expect(parseGeoUri(formatGeoUri(0.1 + 0.2, -1.2345e-9, 3.5))).toEqual({ lat: 0.1 + 0.2, lng: -1.2345e-9 });
});

test.each([
  ['Berlin', { lat: 52.52, lng: 13.405 }, 15, { x: 17604, y: 10746 }],
  ['date line east, the same meridian as west', { lat: 0, lng: 180 }, 15, { x: 0, y: 16384 }],
  ['date line west', { lat: 0, lng: -180 }, 15, { x: 0, y: 16384 }],
  ['north pole', { lat: 90, lng: 0 }, 2, 'finite'],
  ['latitude 999', { lat: 999, lng: 0 }, 15, null],
  ['NaN', { lat: NaN, lng: 0 }, 15, null],
  ['longitude Infinity', { lat: 0, lng: Infinity }, 15, null],
])('tile of %s', (_name, center, zoom, want) => {
  const tile = tileOf(center, zoom);
  if (want === 'finite') {
    expect(Number.isFinite(tile!.x) && Number.isFinite(tile!.y)).toBe(true);
    expect(inWorld(tile!.x, tile!.y, zoom)).toBe(false);
  } else expect(tile).toEqual(want);
});

test('a date-line location has one column outside the world', () => {
  const tile = tileOf({ lat: 0, lng: 179.999 }, 15)!;
  const outside = nineTiles(tile).filter((t) => !inWorld(t.x, t.y, 15));
  expect(outside.map((t) => t.x)).toEqual([32768, 32768, 32768]);
});

test('a point in the centre tile projects into the view, the tile middle to the view middle', () => {
  const tile = tileOf({ lat: 52.52, lng: 13.405 }, 15)!;
  const p = project({ lat: 52.52, lng: 13.405 }, 15, tile, 600, 200);
  expect(Math.abs(p.x - 300)).toBeLessThanOrEqual(128);
  expect(Math.abs(p.y - 100)).toBeLessThanOrEqual(128);
});
