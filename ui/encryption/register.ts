// Plugs encryption and verification into the page: its store into start-up
// and sign-out, the verification functions into the sync wiring, and the
// banner and dialog into the layouts. Imported by the main module before
// start-up runs.
import type { MatrixClient } from 'matrix-js-sdk';
import { registerSessionStore } from '@/session';
import { registerStore } from '@/shell/startup/store-order';
import { providePanel } from '@/shell/slots/panels';
import { provideVerificationLink } from '@/sync';
import { checkOwnDeviceVerified, ensureCrossSigningIdentity, subscribeVerificationRequests, useDeviceVerificationStore } from './verification-store';
import { useCrossSigningAuthStore } from './cross-signing-auth';
import { VerificationBanner } from './views/verification-banner';
import { VerificationDialog } from './views/verification-dialog';

registerStore('DeviceVerificationStore', { create: () => void useDeviceVerificationStore.getState() });
registerSessionStore('DeviceVerificationStore', () => {
  useDeviceVerificationStore.getState().resetState();
  useCrossSigningAuthStore.getState().resetState();
});

provideVerificationLink({
  // The sync wiring subscribes once per attached client: the moment to make
  // the user's cross-signing identity when the account has none.
  subscribeVerificationRequests: (client: MatrixClient) => {
    void ensureCrossSigningIdentity(client);
    return subscribeVerificationRequests(client);
  },
  checkOwnDeviceVerified,
});

providePanel('VerificationBanner', VerificationBanner);
providePanel('VerificationDialog', VerificationDialog);
