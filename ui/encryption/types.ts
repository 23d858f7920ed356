/** One session (device) of the user's account, as the sessions tab lists it. */
export interface SessionDevice {
  deviceId: string;
  displayName: string | null;
  lastSeenIp: string | null;
  lastSeenTs: number | null;
  isCurrent: boolean;
}
