// Every call this area makes into an earlier one goes through this file.

// --- session (ui/session) -------------------------------------------------------

export { getClient } from '@/session';
export { useAuthStore } from '@/session';
