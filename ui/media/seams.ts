// Every call this area makes into an earlier one goes through this file.

export { getClient } from '@/session/matrix-client';
export { getHttpFetch } from '@/session/http-fetch';
export { callHost, isHost } from '@/shell/host/host-bridge';
