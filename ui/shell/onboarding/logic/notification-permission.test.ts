import { expect, test } from 'vitest';
import { askForNotifications } from './notification-permission';

test.each([
  { name: 'no notification interface', api: undefined, outcome: { enable: false, message: 'onboarding.notificationsUnsupported' } },
  { name: 'granted', api: { requestPermission: async () => 'granted' }, outcome: { enable: true, message: 'onboarding.notificationsEnabled' } },
  { name: 'denied', api: { requestPermission: async () => 'denied' }, outcome: { enable: false, message: 'onboarding.notificationsDisabled' } },
  { name: 'dismissed', api: { requestPermission: async () => 'default' }, outcome: { enable: false, message: 'onboarding.notificationsDisabled' } },
  {
    name: 'the request fails: setting left alone',
    api: { requestPermission: () => Promise.reject(new Error('nope')) },
    outcome: { enable: null, message: 'onboarding.notificationRequestFailed' },
  },
])('$name', async ({ api, outcome }) => {
  expect(await askForNotifications(api)).toEqual(outcome);
});
