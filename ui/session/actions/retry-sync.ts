// Retrying the sync at once after it kept failing, instead of waiting for the
// client's own back-off. Its outcome shows in the sync state.
import { getClient } from '../matrix-client';

export function retrySync(): void {
  getClient()?.retryImmediately();
}
