// PresenceStore belongs to the navigation area; the conversation view reads it.
export * from '@/navigation/presence-store';
