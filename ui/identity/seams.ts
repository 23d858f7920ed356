// Every call this area makes into an earlier one goes through this file.

// --- session (ui/session) -------------------------------------------------------

export { getClient } from '@/session/matrix-client';
export { useAuthStore } from '@/session/auth-store';
