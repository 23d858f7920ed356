// Geo URIs (RFC 5870) and the tile arithmetic of the map.

export interface LatLng {
  lat: number;
  lng: number;
}

/** The shortest digits that read back to the number, written out without an exponent. */
export function plainDecimal(n: number): string {
  const text = String(n);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!m) return text;
  const [, sign, lead, rest = '', exp] = m;
  const digits = lead + rest;
  const point = 1 + Number(exp);
  if (point <= 0) return `${sign}0.${'0'.repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + '0'.repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

/** "geo:" latitude "," longitude ";u=" accuracy, each in its shortest exact decimal form. */
export function formatGeoUri(lat: number, lng: number, accuracy: number): string {
  return `geo:${plainDecimal(lat)},${plainDecimal(lng)};u=${plainDecimal(accuracy)}`;
}

const GEO = /geo:(-?\d+(?:\.\d+)?),(-?\d+(?:\.\d+)?)/;

/** The first position of a geo URI in the text; null when there is none or a number does not fit a float. */
export function parseGeoUri(text: unknown): LatLng | null {
  if (typeof text !== 'string') return null;
  const m = GEO.exec(text);
  if (!m) return null;
  const lat = parseFloat(m[1]);
  const lng = parseFloat(m[2]);
  if (!Number.isFinite(lat) || !Number.isFinite(lng)) return null;
  return { lat, lng };
}

export const TILE_SIZE = 256;

/** The column and row of the tile holding the point, or null for a point no tile can hold. */
/** Longitude 180 is the same meridian as −180, which is inside the first column. */
const onMap = (lng: number) => (lng === 180 ? -180 : lng);

export function tileOf(center: LatLng, zoom: number): { x: number; y: number } | null {
  const lat = center.lat;
  const lng = onMap(center.lng);
  if (!Number.isFinite(lat) || !Number.isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  const n = 2 ** zoom;
  const phi = (lat * Math.PI) / 180;
  const x = Math.floor(((lng + 180) / 360) * n);
  const y = Math.floor(((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * n);
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { x, y };
}

/** Whether a tile lies inside the world at that zoom. */
export function inWorld(x: number, y: number, zoom: number): boolean {
  const n = 2 ** zoom;
  return x >= 0 && y >= 0 && x < n && y < n;
}

/** The nine tiles around the centre tile, rows top to bottom, columns left to right. */
export function nineTiles(center: { x: number; y: number }): { x: number; y: number }[] {
  const out: { x: number; y: number }[] = [];
  for (const dy of [-1, 0, 1]) for (const dx of [-1, 0, 1]) out.push({ x: center.x + dx, y: center.y + dy });
  return out;
}

/** Where a point lies in a view of W by H pixels centred on the middle of the centre tile. */
export function project(point: LatLng, zoom: number, centerTile: { x: number; y: number }, w: number, h: number): { x: number; y: number } {
  const s = 2 ** zoom * TILE_SIZE;
  const cx = (centerTile.x + 0.5) * TILE_SIZE;
  const cy = (centerTile.y + 0.5) * TILE_SIZE;
  const x = ((onMap(point.lng) + 180) / 360) * s - cx + w / 2;
  const y = (Math.log(Math.tan((point.lat * Math.PI) / 180 / 2 + Math.PI / 4)) / Math.PI) * (-s / 2) + s / 2 - (cy - h / 2);
  return { x, y };
}
