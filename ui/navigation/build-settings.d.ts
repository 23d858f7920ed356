// Constants compiled in from the build settings (vite/build-settings.ts).
// The identity-verification service's base address (empty: none); also read by ui/identity.
declare const __IDENTITY_SERVICE_URL__: string;
