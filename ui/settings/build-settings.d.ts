// Constants compiled in from the build settings (vite/build-settings.ts).
declare const __APP_VERSION__: string;
