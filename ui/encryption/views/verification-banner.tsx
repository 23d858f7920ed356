// The strip at the top of the main layout while this device is not
// verified: it starts a verification, or continues the one that waits.
import { useState } from 'react';
import { requestOwnUserVerification, useDeviceVerificationStore, waitingRequest } from '../verification-store';
import { getClient } from '../seams';

export function VerificationBanner() {
  const verified = useDeviceVerificationStore((s) => s.deviceVerified);
  const request = useDeviceVerificationStore(waitingRequest);
  const [starting, setStarting] = useState(false);
  if (verified !== false) return null;

  const onClick = async () => {
    const client = getClient();
    if (!client) return;
    if (request) {
      useDeviceVerificationStore.getState().setActiveRequest(request);
      return;
    }
    setStarting(true);
    try {
      await requestOwnUserVerification(client);
    } finally {
      setStarting(false);
    }
  };

  return (
    <div data-verification-banner className="flex items-center justify-between gap-3 bg-yellow-600/90 px-4 py-2 text-sm text-white">
      <span>This session is not verified. Verify it to secure your account and messages.</span>
      <button
        type="button"
        disabled={starting}
        onClick={() => void onClick()}
        className="shrink-0 rounded bg-black/25 px-3 py-1 font-medium hover:bg-black/40"
      >
        {request ? 'Continue verification' : 'Use another device'}
      </button>
    </div>
  );
}
