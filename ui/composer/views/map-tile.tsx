// A small map around a location: the nine OpenStreetMap raster tiles around
// the tile that holds it, with optional pins. Loaded on demand.
import { useState } from 'react';
import { Emoji } from '@/shell/primitives/emoji';
import { inWorld, nineTiles, parseGeoUri, project, tileOf, TILE_SIZE, type LatLng } from '../logic/geo';

export interface MapMarker {
  geoUri: string;
  description?: string;
  senderName: string;
  eventId: string;
}

export interface MapTileProps {
  center: LatLng;
  zoom?: number;
  markers?: readonly MapMarker[];
  myLocation?: LatLng;
  width?: number | string;
  height?: number | string;
}

export const TILE_BASE_URL = __MAP_TILE_URL__;
const NO_MARKERS: readonly MapMarker[] = [];

export function tileUrl(zoom: number, x: number, y: number): string {
  return `${TILE_BASE_URL}/${zoom}/${x}/${y}.png`;
}

export default function MapTile({ center, zoom = 15, markers = NO_MARKERS, myLocation, width = '100%', height = 200 }: MapTileProps) {
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState<ReadonlySet<string>>(() => new Set());
  const w = typeof width === 'number' ? width : 600;
  const h = typeof height === 'number' ? height : 200;
  // A centre no tile can hold (out of range, not a number) shows the
  // background and attribution only: no request is made for it.
  const centreTile = tileOf(center, zoom);
  const cx = centreTile ? (centreTile.x + 0.5) * TILE_SIZE : 0;
  const cy = centreTile ? (centreTile.y + 0.5) * TILE_SIZE : 0;
  const pin = (p: LatLng | null) => (p && centreTile ? project(p, zoom, centreTile, w, h) : null);
  const mine = pin(myLocation ?? null);
  return (
    <div className="relative overflow-hidden rounded-lg bg-bg-tertiary" style={{ width, height }} data-map-tile="">
      {centreTile && (
        <div
          className="absolute left-0 top-0"
          style={{ transform: `translate(${w / 2 - cx}px, ${h / 2 - cy}px)`, transition: 'transform 0.3s ease' }}
          data-map-layer=""
        >
          {nineTiles(centreTile).map(({ x, y }) => {
            const key = `${x}/${y}`;
            // Tiles outside the world (beyond the date line or the poles) do not exist.
            if (!inWorld(x, y, zoom) || failed.has(key)) return null;
            return (
              <img
                key={key}
                src={tileUrl(zoom, x, y)}
                alt=""
                draggable={false}
                width={TILE_SIZE}
                height={TILE_SIZE}
                className="absolute max-w-none select-none"
                style={{ left: x * TILE_SIZE, top: y * TILE_SIZE, opacity: loaded ? 1 : 0, transition: 'opacity 0.3s' }}
                onLoad={() => setLoaded(true)}
                onError={() => setFailed((s) => new Set(s).add(key))}
                data-tile={key}
              />
            );
          })}
        </div>
      )}
      {markers.map((m) => {
        const p = pin(parseGeoUri(m.geoUri));
        if (!p || !Number.isFinite(p.x) || !Number.isFinite(p.y)) return null;
        return (
          <div
            key={m.eventId}
            title={m.description || m.senderName}
            className="absolute flex h-5 w-5 items-center justify-center rounded-full bg-[#3b82f6] text-xs"
            style={{ left: p.x - 10, top: p.y - 20 }}
            data-marker={m.eventId}
          >
            <Emoji emoji="👤" size={12} />
          </div>
        );
      })}
      {mine && Number.isFinite(mine.x) && Number.isFinite(mine.y) && (
        <div className="absolute h-6 w-6" style={{ left: mine.x - 12, top: mine.y - 24 }} data-my-location="">
          <span className="absolute inset-0 animate-ping rounded-full bg-accent opacity-50" />
          <span className="relative flex h-6 w-6 items-center justify-center rounded-full bg-accent">
            <Emoji emoji="📍" size={14} />
          </span>
        </div>
      )}
      <div className="absolute bottom-0 right-0 bg-black/60 px-1 text-[10px] text-white" data-map-attribution="">
        © OpenStreetMap contributors
      </div>
    </div>
  );
}
