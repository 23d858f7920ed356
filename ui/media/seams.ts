// Every call this area makes into an earlier one goes through this file.

export { getClient } from '@/session';
export { getHttpFetch } from '@/session';
export { callHost, isHost } from '@/shell/host/host-bridge';
