// The one-time notification-permission request and the notification beep.

import { useSettingsStore } from '@/shell/stores/settings-store';
import { playBeep, type BeepContext } from './logic/notification-sound';

/** Asks once for the notification permission while it is still undecided; the answer is not used. */
export function requestNotificationPermission(): void {
  try {
    if (typeof Notification === 'undefined' || Notification.permission !== 'default') return;
    // Best effort: without the permission, no desktop notification is shown.
    void Promise.resolve(Notification.requestPermission()).catch(() => {});
  } catch {
    // A page without a working notification interface simply gets no request.
  }
}

export function playNotificationSound(): void {
  const { enableNotificationSounds, notificationVolume } = useSettingsStore.getState();
  if (!enableNotificationSounds || !(notificationVolume > 0)) return;
  const Ctor: (new () => BeepContext) | undefined =
    (globalThis as { AudioContext?: new () => BeepContext }).AudioContext ??
    (globalThis as { webkitAudioContext?: new () => BeepContext }).webkitAudioContext;
  if (!Ctor) return;
  playBeep(() => new Ctor(), Math.min(1, notificationVolume));
}
