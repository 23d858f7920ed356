// The real page with the session layer plugged in, and sign-out reachable
// from a test (the user panel that offers it belongs to the navigation).
import '../../../ui/session/register';
import { useAuthStore } from '../../../ui/session/auth-store';
import '@/shell/main';

(window as unknown as { __signOut: () => void }).__signOut = () => useAuthStore.getState().logout();
