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

// The identity-verification service: the base address of its requests and of
// the staff admin panel. Empty (the default) leaves the feature off. Only
// https, except a loopback address (the tests' stand-in service).
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

export function identityServiceUrl(env: Record<string, string | undefined> = process.env): string {
  const value = env.VEXLORIN_IDENTITY_SERVICE_URL ?? '';
  if (value === '') return '';
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error('VEXLORIN_IDENTITY_SERVICE_URL must be an absolute URL');
  }
  const loopback = url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname);
  if (url.protocol !== 'https:' && !loopback) throw new Error('VEXLORIN_IDENTITY_SERVICE_URL must be an https URL');
  if (url.username || url.password || url.search || url.hash) {
    throw new Error('VEXLORIN_IDENTITY_SERVICE_URL must hold no credentials, query or fragment');
  }
  return url.href.replace(/\/+$/, '');
}

// The two outside addresses of the start page: the source repository and the
// project's public Matrix room. Both open in a new tab; only https.
const DEFAULT_SOURCE_REPOSITORY_URL = 'https://github.com/vexlorin/vexlorin';
const DEFAULT_PUBLIC_ROOM_URL = 'https://matrix.to/#/#vexlorin:matrix.org';

function httpsSetting(env: Record<string, string | undefined>, name: string, fallback: string): string {
  const value = env[name];
  if (value === undefined) return fallback;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${name} must be an absolute URL`);
  }
  if (url.protocol !== 'https:') throw new Error(`${name} must be an https URL`);
  return value;
}

export function sourceRepositoryUrl(env: Record<string, string | undefined> = process.env): string {
  return httpsSetting(env, 'VEXLORIN_SOURCE_REPOSITORY_URL', DEFAULT_SOURCE_REPOSITORY_URL);
}

export function publicRoomUrl(env: Record<string, string | undefined> = process.env): string {
  return httpsSetting(env, 'VEXLORIN_PUBLIC_ROOM_URL', DEFAULT_PUBLIC_ROOM_URL);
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
    __IDENTITY_SERVICE_URL__: JSON.stringify(identityServiceUrl(env)),
    __SOURCE_REPOSITORY_URL__: JSON.stringify(sourceRepositoryUrl(env)),
    __PUBLIC_ROOM_URL__: JSON.stringify(publicRoomUrl(env)),
  };
}
