// Media devices as the voice and video tab lists them.

export type MediaKind = 'audioinput' | 'audiooutput' | 'videoinput';

export interface DeviceEntry {
  deviceId: string;
  label: string;
  kind: MediaKind;
}

const KINDS: ReadonlySet<string> = new Set<MediaKind>(['audioinput', 'audiooutput', 'videoinput']);

/** The platform's label, or the kind with the start of the id when the platform gives none. */
export function deviceLabel(device: { deviceId: string; label: string; kind: string }): string {
  return device.label || `${device.kind} (${device.deviceId.slice(0, 8)}…)`;
}

/** The devices of the three kinds the tab knows, in the platform's order. */
export function toDeviceEntries(devices: readonly { deviceId: string; label: string; kind: string }[]): DeviceEntry[] {
  return devices.filter((d) => KINDS.has(d.kind)).map((d) => ({ deviceId: d.deviceId, label: deviceLabel(d), kind: d.kind as MediaKind }));
}

/**
 * The device a running call switches to for a choice: the chosen id, or for
 * "Default device" (null) the system's default: the entry the platform names
 * "default", else the first device of the kind. Null when there is none.
 */
export function callDeviceFor(kind: MediaKind, chosen: string | null, devices: readonly DeviceEntry[]): string | null {
  if (chosen !== null) return chosen;
  const ofKind = devices.filter((d) => d.kind === kind);
  return (ofKind.find((d) => d.deviceId === 'default') ?? ofKind[0])?.deviceId ?? null;
}
