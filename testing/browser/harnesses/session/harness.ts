// The real page, with sign-out reachable from a test (the user panel that
// offers it belongs to the navigation).
import { useAuthStore } from '@/session/auth-store';
import '@/app/main';

(window as unknown as { __signOut: () => Promise<void> }).__signOut = () => useAuthStore.getState().signOut();
