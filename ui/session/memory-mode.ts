// A session kept in memory only: always in a browser, and in the desktop app
// while no vault is open for want of a keyring. The next start cannot
// restore it, and nothing of it may reach the disk: neither its secrets nor
// what it syncs, nor its records in local storage (who is signed in, its own
// appearance), which the stores then keep in their own state only.

import { isHost } from '../shell/host/host-bridge';
import { keepSessionRecordsInMemoryWhile } from '../shell/stores/record-storage';
import { useVaultNoticeStore } from './vault-notice';

/** Whether the session lives in memory only, so nothing of it may be left on disk. */
export function sessionKeptInMemory(): boolean {
  return !isHost() || useVaultNoticeStore.getState().memoryOnly;
}

keepSessionRecordsInMemoryWhile(sessionKeptInMemory);
