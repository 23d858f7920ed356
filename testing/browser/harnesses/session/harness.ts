// The real page, with sign-out reachable from a test (the user panel that
// offers it belongs to the navigation), and the session's restore as a
// start of the desktop program runs it (a browser page cannot be reloaded
// into its session: a reload signs out).
import { useAuthStore } from '@/session/auth-store';
import { restartSession } from '@/session/session-restore';
import '@/app/main';

(window as unknown as { __signOut: () => Promise<void> }).__signOut = () => useAuthStore.getState().signOut();
(window as unknown as { __restoreSession: () => void }).__restoreSession = () => void restartSession();
