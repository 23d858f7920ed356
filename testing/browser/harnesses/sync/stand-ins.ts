// Modules of the page that this harness's build replaces (repository paths):
// the room model takes its client from the harness instead of a session.
export const standIns: Record<string, string> = {
  'ui/session/matrix-client.ts': 'ui/sync/test-support/session-client.ts',
  'ui/session/local-databases.ts': 'ui/sync/test-support/local-databases.ts',
};
