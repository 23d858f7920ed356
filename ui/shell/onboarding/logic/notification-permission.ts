// The outcome of asking for desktop notifications in the first-run wizard.

export type NotificationOutcome =
  | { enable: false; message: 'onboarding.notificationsUnsupported' }
  | { enable: true; message: 'onboarding.notificationsEnabled' }
  | { enable: false; message: 'onboarding.notificationsDisabled' }
  | { enable: null; message: 'onboarding.notificationRequestFailed' };

export interface NotificationApi {
  requestPermission(): Promise<string>;
}

/** `enable` null means: leave the setting as it was. */
export async function askForNotifications(api: NotificationApi | undefined): Promise<NotificationOutcome> {
  if (!api || typeof api.requestPermission !== 'function') {
    return { enable: false, message: 'onboarding.notificationsUnsupported' };
  }
  try {
    const answer = await api.requestPermission();
    return answer === 'granted'
      ? { enable: true, message: 'onboarding.notificationsEnabled' }
      : { enable: false, message: 'onboarding.notificationsDisabled' };
  } catch {
    return { enable: null, message: 'onboarding.notificationRequestFailed' };
  }
}
