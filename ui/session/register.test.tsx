// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { showAlert, useAlertStore } from '@/shell/stores/alert-store';
import { registeredSignOutStep } from './sign-out';
import './register';

test('sign-out drops the alerts still waiting: they name what the signed-out user did', () => {
  showAlert('holiday.mov: Max upload 100 MB');
  showAlert('Only 3 of 5 dropped files were added.');
  registeredSignOutStep('UiStore')!();
  expect(useAlertStore.getState().alerts).toEqual([]);
});
