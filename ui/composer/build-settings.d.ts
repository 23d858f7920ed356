// Constants compiled in from the build settings (vite/build-settings.ts).
declare const __MAP_TILE_URL__: string;
