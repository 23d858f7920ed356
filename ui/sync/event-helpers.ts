// Thin helpers over the Matrix client that fix event types and defaults.
// None of them catches errors: a failing request fails the caller's call.

import type { ISendEventResponse, MatrixClient, MatrixEvent } from 'matrix-js-sdk';

// The library types its send and state calls by known event types; these
// helpers send any type, so they go through this loosely typed view of it.
interface LooseClient {
  sendEvent(roomId: string, type: string, content: Record<string, unknown>): Promise<ISendEventResponse>;
  sendStateEvent(roomId: string, type: string, content: Record<string, unknown>, stateKey?: string): Promise<ISendEventResponse>;
  getAccountData(type: string): MatrixEvent | undefined;
}
const loose = (client: MatrixClient) => client as unknown as LooseClient;

export function sendRoomMessage(client: MatrixClient, roomId: string, content: Record<string, unknown>): Promise<ISendEventResponse> {
  return loose(client).sendEvent(roomId, 'm.room.message', content);
}

export function sendReaction(client: MatrixClient, roomId: string, eventId: string, key: string): Promise<ISendEventResponse> {
  return loose(client).sendEvent(roomId, 'm.reaction', {
    'm.relates_to': { rel_type: 'm.annotation', event_id: eventId, key },
  });
}

export function sendRoomEvent(client: MatrixClient, roomId: string, type: string, content: Record<string, unknown>): Promise<ISendEventResponse> {
  return loose(client).sendEvent(roomId, type, content);
}

export function sendStateEvent(
  client: MatrixClient,
  roomId: string,
  type: string,
  content: Record<string, unknown>,
  stateKey = '',
): Promise<ISendEventResponse> {
  return loose(client).sendStateEvent(roomId, type, content, stateKey);
}

/** The room's current state event of that type and key, or undefined. */
export function getStateEvent(client: MatrixClient, roomId: string, type: string, stateKey = ''): MatrixEvent | undefined {
  return client.getRoom(roomId)?.currentState.getStateEvents(type, stateKey) ?? undefined;
}

/** Every current state event of that type (all state keys); empty for an unknown room. */
export function getStateEvents(client: MatrixClient, roomId: string, type: string): MatrixEvent[] {
  const events: unknown = client.getRoom(roomId)?.currentState.getStateEvents(type);
  return Array.isArray(events) ? (events as MatrixEvent[]) : [];
}

export function getAccountDataEvent(client: MatrixClient, type: string): MatrixEvent | undefined {
  return loose(client).getAccountData(type);
}

export function searchRoomEvents(client: MatrixClient, opts: { searchTerm: string; rooms?: string[] }) {
  return client.searchRoomEvents({
    term: opts.searchTerm,
    ...(opts.rooms ? { filter: { rooms: opts.rooms } } : {}),
  });
}

export function searchUserDirectory(client: MatrixClient, term: string, limit = 10) {
  return client.searchUserDirectory({ term: term.trim(), limit });
}
