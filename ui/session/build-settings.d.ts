// Constants compiled in from the build settings (vite/build-settings.ts).
declare const __VAULT_FALLBACK_PASSWORD__: string;
