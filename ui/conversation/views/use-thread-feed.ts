// The open thread's messages: loaded when it opens, and again whenever one
// of its events arrives.
import { useCallback, useEffect } from 'react';
import { useMatrixClient, getClient } from '@/session';
import { loadThreadMessages } from '../loaders';
import { followThread } from '../thread-feed';

/** Follows the thread while it is open; the answer loads it again at once. */
export function useThreadFeed(threadId: string | null, roomId: string | null): () => void {
  // Re-run when the session client appears.
  const sessionClient = useMatrixClient();
  useEffect(() => {
    const client = getClient();
    if (!threadId || !roomId || !client) return;
    void loadThreadMessages(client, roomId, threadId);
    return followThread(client, roomId, threadId);
  }, [threadId, roomId, sessionClient]);

  return useCallback(() => {
    const client = getClient();
    if (client && roomId && threadId) void loadThreadMessages(client, roomId, threadId);
  }, [roomId, threadId]);
}
