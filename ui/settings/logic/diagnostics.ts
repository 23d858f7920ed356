// The diagnostics record copied for problem reports, and the texts of the
// update check. The record holds no secret: no token, no device key.

import type { UpdateCheckResult } from '@/shell/host/host-bridge';

export type { UpdateCheckResult };

export interface DiagnosticsInputs {
  appVersion: string;
  userAgent: string;
  auth: { userId: string | null; homeserverUrl: string | null; isLoggedIn: boolean };
  rooms: { syncState: string; selectedRoomId: string | null; selectedSpaceId: string | null; roomCount: number };
  matrixClientReady: boolean;
  updaterDiagnostics: string;
}

export interface DiagnosticsRecord {
  timestamp: string;
  appVersion: string;
  platform: string;
  auth: { userId: string | null; homeserverUrl: string | null; isLoggedIn: boolean };
  roomState: { syncState: string; selectedRoomId: string | null; selectedSpaceId: string | null; roomCount: number };
  matrixClientReady: boolean;
  updaterDiagnostics: string | null;
}

/** The record in its field order; only the named fields are copied from the inputs. */
export function diagnosticsRecord(input: DiagnosticsInputs, now: Date): DiagnosticsRecord {
  return {
    timestamp: now.toISOString(),
    appVersion: input.appVersion,
    platform: input.userAgent,
    auth: { userId: input.auth.userId, homeserverUrl: input.auth.homeserverUrl, isLoggedIn: input.auth.isLoggedIn },
    roomState: {
      syncState: input.rooms.syncState,
      selectedRoomId: input.rooms.selectedRoomId,
      selectedSpaceId: input.rooms.selectedSpaceId,
      roomCount: input.rooms.roomCount,
    },
    matrixClientReady: input.matrixClientReady,
    updaterDiagnostics: input.updaterDiagnostics === '' ? null : input.updaterDiagnostics,
  };
}

export function diagnosticsJson(record: DiagnosticsRecord): string {
  return JSON.stringify(record, null, 2);
}

/** The line of the diagnostics run for a check's answer. */
export function updateDiagnosticsText(result: UpdateCheckResult): string {
  return result.available
    ? `Update available: current=${result.currentVersion}, latest=${result.latestVersion ?? 'unknown'}`
    : `No update available: current=${result.currentVersion}`;
}

/** The failure as text: an error's message, else the value itself. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** The check's answer as shown by the About tab: the text key and its version. */
export function updateMessage(result: UpdateCheckResult): { key: 'settings.updateAvailable' | 'settings.upToDate'; version: string } {
  if (result.available && result.latestVersion) return { key: 'settings.updateAvailable', version: result.latestVersion };
  return { key: 'settings.upToDate', version: result.currentVersion };
}
