// @vitest-environment jsdom
import { expect, test } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { registeredSignOutStep } from '@/session';
import { providedPanel } from '@/shell/slots/panels';
import { checkOwnDeviceVerified } from '@/sync';
import { useDeviceVerificationStore } from './verification-store';
import { VerificationBanner } from './views/verification-banner';
import { VerificationDialog } from './views/verification-dialog';
import './register';

test('the layouts get the banner and dialog, the sync wiring the real check, and sign-out resets the store', async () => {
  expect(providedPanel('VerificationBanner')).toBe(VerificationBanner);
  expect(providedPanel('VerificationDialog')).toBe(VerificationDialog);

  // A client without encryption: the sync wiring's check now answers through this area.
  const plain = { getCrypto: () => undefined, getUserId: () => '@me:hs', getDeviceId: () => 'D' } as unknown as MatrixClient;
  expect(await checkOwnDeviceVerified(plain)).toBe(false);

  useDeviceVerificationStore.getState().setDeviceVerified(true);
  useDeviceVerificationStore.getState().addIncomingRequest({ transactionId: 't' } as never);
  registeredSignOutStep('DeviceVerificationStore')!();
  expect(useDeviceVerificationStore.getState()).toMatchObject({ deviceVerified: null, activeRequest: null, incomingRequests: [] });
});
