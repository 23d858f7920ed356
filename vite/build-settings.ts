// Build settings of the front end, read from the environment when Vite or
// Vitest starts and compiled into the page as constants (see `define` in
// vite.config.ts and vitest.config.ts).

import { readFileSync } from 'node:fs';

// Password of the credential vault when the host gives none; also the
// password of vault files written before the host kept one in the desktop
// secret store. Changing it makes such older files unreadable.
const DEFAULT_VAULT_FALLBACK_PASSWORD = 'tarq7bue//quillmarsh//w3//pin-ledger';

export function vaultFallbackPassword(env: Record<string, string | undefined> = process.env): string {
  const value = env.VEXLORIN_VAULT_FALLBACK_PASSWORD;
  if (value === undefined) return DEFAULT_VAULT_FALLBACK_PASSWORD;
  if (value.length === 0) throw new Error('VEXLORIN_VAULT_FALLBACK_PASSWORD must not be empty');
  return value;
}

// Where the map's raster tiles come from: a server of the OpenStreetMap tile
// naming scheme ("/zoom/column/row.png" under this address).
const DEFAULT_MAP_TILE_URL = 'https://tile.openstreetmap.org';

export function mapTileUrl(env: Record<string, string | undefined> = process.env): string {
  const value = env.VEXLORIN_MAP_TILE_URL;
  if (value === undefined) return DEFAULT_MAP_TILE_URL;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error('VEXLORIN_MAP_TILE_URL must be an absolute URL');
  }
  if (url.protocol !== 'https:') throw new Error('VEXLORIN_MAP_TILE_URL must be an https URL');
  return value.replace(/\/+$/, '');
}

// The application version: the one the build configuration gives the whole
// program (the project version in CMakeLists.txt), so the page never names a
// version the host does not have.
export function appVersion(cmakeLists: string = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8')): string {
  const match = /project\(\s*vexlorin\s+VERSION\s+(\d+\.\d+\.\d+)/i.exec(cmakeLists);
  if (!match) throw new Error('CMakeLists.txt names no project version');
  return match[1]!;
}

export function buildDefines(env: Record<string, string | undefined> = process.env): Record<string, string> {
  return {
    __VAULT_FALLBACK_PASSWORD__: JSON.stringify(vaultFallbackPassword(env)),
    __MAP_TILE_URL__: JSON.stringify(mapTileUrl(env)),
    __APP_VERSION__: JSON.stringify(appVersion()),
  };
}
