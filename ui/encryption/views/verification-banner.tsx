// The strip at the top of the main layout while this device is not
// verified: it starts a verification, or continues the one that waits.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestOwnUserVerification, useDeviceVerificationStore, waitingRequest } from '../verification-store';
import { getClient } from '@/session';
import { CrossSigningPrompt } from './cross-signing-prompt';

export function VerificationBanner() {
  return (
    <>
      <CrossSigningPrompt />
      <UnverifiedStrip />
    </>
  );
}

function UnverifiedStrip() {
  const { t } = useTranslation();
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
    <div
      data-verification-banner
      className="flex items-center justify-between gap-3 border-b border-yellow bg-yellow/15 px-4 py-2 text-sm text-text-primary"
    >
      <span>{t('errors.sessionNotVerified')}</span>
      <button
        type="button"
        disabled={starting}
        onClick={() => void onClick()}
        className="shrink-0 rounded bg-yellow px-3 py-1 font-medium text-black hover:opacity-90 disabled:opacity-60"
      >
        {request ? t('errors.continueThisVerification') : t('errors.useAnotherDevice')}
      </button>
    </div>
  );
}
