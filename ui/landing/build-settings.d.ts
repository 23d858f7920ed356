// Constants compiled in from the build settings (vite/build-settings.ts).
declare const __SOURCE_REPOSITORY_URL__: string;
declare const __PUBLIC_ROOM_URL__: string;
