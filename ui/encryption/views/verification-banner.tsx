// The strip at the top of the main layout while this device is not
// verified: it starts a verification, or continues the one that waits. While
// the account has no cross-signing keys no other device can verify this
// one: the strip offers the setup instead, unless the setup's own prompt or
// notice above it shows.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { retryCrossSigning, startOwnVerification } from '../actions/own-verification';
import { useDeviceVerificationStore, waitingRequest } from '../verification-store';
import { useCrossSigningAuthStore } from '../cross-signing-auth';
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
  const identityMissing = useDeviceVerificationStore((s) => s.identityMissing);
  const setUpShown = useCrossSigningAuthStore((s) => s.prompt !== null || s.notice !== null);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (verified !== false) return null;
  const setUp = !request && identityMissing;

  const onClick = async () => {
    if (request) {
      useDeviceVerificationStore.getState().setActiveRequest(request);
      return;
    }
    setStarting(true);
    setError(null);
    try {
      if (setUp) {
        await retryCrossSigning();
      } else {
        const result = await startOwnVerification();
        if (!result.ok) setError(result.error);
      }
    } finally {
      setStarting(false);
    }
  };
  const label = request ? t('errors.continueThisVerification') : setUp ? t('errors.crossSigningPasswordTitle') : t('errors.useAnotherDevice');

  return (
    <div
      data-verification-banner
      className="flex items-center justify-between gap-3 border-b border-yellow bg-yellow/15 px-4 py-2 text-sm text-text-primary"
    >
      <span className="flex min-w-0 flex-1 flex-col">
        <span>{t('errors.sessionNotVerified')}</span>
        {error && (
          <span role="alert" className="self-start rounded bg-red/15 px-1.5 font-medium">
            {error}
          </span>
        )}
      </span>
      {!(setUp && setUpShown) && (
        <button
          type="button"
          disabled={starting}
          onClick={() => void onClick()}
          className="shrink-0 rounded bg-yellow px-3 py-1 font-medium text-black hover:opacity-90 disabled:opacity-60"
        >
          {label}
        </button>
      )}
    </div>
  );
}
