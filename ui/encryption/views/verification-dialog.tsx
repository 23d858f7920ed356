// The dialog that leads one verification request through its steps:
// accepting an incoming request, the method choice, the emoji comparison,
// our QR code or the scanner for the other device's, and the result.
import { lazy, Suspense, useCallback, useEffect, useReducer, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  VerificationPhase,
  VerificationRequestEvent,
  VerifierEvent,
  type ShowQrCodeCallbacks,
  type VerificationRequest,
  type Verifier,
} from 'matrix-js-sdk/lib/crypto-api';
import { flushSync } from 'react-dom';
import { Modal } from '@/shell/primitives/modal';
import { Emoji } from '@/shell/primitives/emoji';
import { checkOwnDeviceVerified, useDeviceVerificationStore, waitingRequest } from '../verification-store';
import { adaptSasCallbacks, type SasCallbacks } from '../logic/sas';
import { getClient } from '../seams';

const QrScanner = lazy(() => import('../qr/qr-scanner'));

// A key per request object, so that the dialog's state starts afresh for each request.
const keys = new WeakMap<VerificationRequest, number>();
let nextKey = 0;
function keyOf(request: VerificationRequest): number {
  let key = keys.get(request);
  if (key === undefined) {
    key = ++nextKey;
    keys.set(request, key);
  }
  return key;
}

// Verifiers whose `verify` has been called: it runs once per verifier.
const running = new WeakSet<Verifier>();
function run(verifier: Verifier): Promise<void> {
  if (running.has(verifier)) return Promise.resolve();
  running.add(verifier);
  return verifier.verify();
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : '';
}

export function VerificationDialog() {
  const request = useDeviceVerificationStore(waitingRequest);
  if (!request) return null;
  return <RequestDialog key={keyOf(request)} request={request} />;
}

type Method = 'sas' | 'qr' | null;

const BUTTON = 'rounded px-3 py-1.5 text-sm font-medium';
const PRIMARY = `${BUTTON} bg-accent text-white hover:bg-accent-hover disabled:opacity-50`;
const SECONDARY = `${BUTTON} bg-bg-tertiary text-text-primary`;

function RequestDialog({ request }: { request: VerificationRequest }) {
  const { t } = useTranslation();
  const [phase, setPhase] = useState<VerificationPhase>(request.phase);
  const [sas, setSas] = useState<SasCallbacks | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [method, setMethodState] = useState<Method>(null);
  const methodRef = useRef<Method>(null);
  const [qrImage, setQrImage] = useState<string | null>(null);
  const [reciprocate, setReciprocate] = useState<ShowQrCodeCallbacks | null>(null);
  const [qrFallback, setQrFallback] = useState(false);
  const [scannerOpen, setScannerOpen] = useState(false);
  // Re-renders on every change of the request (accepting, declining, verifier).
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const cancelledText = t('errors.verificationCancelledDesc');

  const setMethod = (m: Method) => {
    methodRef.current = m;
    setMethodState(m);
  };

  // Follow the request and its current verifier.
  useEffect(() => {
    let followed: Verifier | null = null;
    let unfollow = () => {};
    const follow = (verifier: Verifier) => {
      unfollow();
      followed = verifier;
      setSas(adaptSasCallbacks(verifier.getShowSasCallbacks()));
      setReciprocate(verifier.getReciprocateQrCodeCallbacks());
      const onSas = (value: unknown) => setSas(adaptSasCallbacks(value));
      const onReciprocate = (value: ShowQrCodeCallbacks) => setReciprocate(value);
      const onCancel = () => {
        setError(cancelledText);
        setSas(null);
        setReciprocate(null);
      };
      verifier.on(VerifierEvent.ShowSas, onSas);
      verifier.on(VerifierEvent.ShowReciprocateQr, onReciprocate);
      verifier.on(VerifierEvent.Cancel, onCancel);
      unfollow = () => {
        verifier.off(VerifierEvent.ShowSas, onSas);
        verifier.off(VerifierEvent.ShowReciprocateQr, onReciprocate);
        verifier.off(VerifierEvent.Cancel, onCancel);
      };
      // The engine answers a method the other device started only once
      // `verify` runs on this side, so every followed verifier is run.
      run(verifier).catch(() => {});
    };
    setPhase(request.phase);
    if (request.verifier) follow(request.verifier);
    const onChange = () => {
      setPhase(request.phase);
      bump();
      const verifier = request.verifier;
      if (verifier && verifier !== followed) follow(verifier);
    };
    request.on(VerificationRequestEvent.Change, onChange);
    return () => {
      request.off(VerificationRequestEvent.Change, onChange);
      unfollow();
    };
  }, [request, cancelledText]);

  const close = useCallback(() => {
    const store = useDeviceVerificationStore.getState();
    store.setActiveRequest(null);
    store.removeIncomingRequest(request);
    const client = getClient();
    if (client) checkOwnDeviceVerified(client).catch(() => {});
  }, [request]);

  const cancelRequest = () => {
    request.cancel().catch(() => {});
  };
  const cancelAndClose = () => {
    cancelRequest();
    close();
  };

  const startSas = async () => {
    if (request.verifier) return;
    try {
      const verifier = await request.startVerification('m.sas.v1');
      await run(verifier);
    } catch (err) {
      console.error('Start SAS verification failed:', err);
      setError(messageOf(err) || t('errors.failedToStartVerification'));
    }
  };

  const compareEmoji = () => {
    setMethod('sas');
    void startSas();
  };

  const verifyWithQr = async () => {
    setMethod('qr');
    let bytes: Uint8ClampedArray | undefined;
    try {
      bytes = await request.generateQRCode();
      if (bytes) {
        const { renderQrDataUrl } = await import('../qr/render-qr');
        setQrImage(await renderQrDataUrl(bytes));
        return;
      }
    } catch (err) {
      console.error('Generate QR code failed:', err);
    }
    setQrFallback(true);
    setMethod('sas');
    void startSas();
  };

  const scanQr = () => {
    setMethod('qr');
    setScannerOpen(true);
  };

  const onScanned = async (bytes: Uint8ClampedArray) => {
    setScannerOpen(false);
    try {
      const verifier = await request.scanQRCode(bytes);
      await run(verifier);
    } catch (err) {
      console.error('Scan QR verification failed:', err);
      setError(messageOf(err) || t('errors.scanFailed'));
      // Back to the method choice, where the error shows.
      if (!request.verifier) setMethod(null);
    }
  };

  const frame = (title: string, onClose: () => void, children: ReactNode, screen: string) => (
    <Modal title={title} onClose={onClose}>
      <div data-verification-screen={screen} className="flex flex-col gap-3 text-sm text-text-primary">
        {children}
      </div>
    </Modal>
  );
  const errorLine = error ? (
    <p role="alert" className="rounded border border-red/60 bg-red/10 px-2 py-1 text-text-primary">
      {error}
    </p>
  ) : null;

  // 1. The scanner.
  if (scannerOpen) {
    return frame(
      t('errors.scanWithQr'),
      () => {
        setScannerOpen(false);
        cancelAndClose();
      },
      <Suspense fallback={<p className="text-center">…</p>}>
        <QrScanner
          onScan={(bytes) => void onScanned(bytes)}
          onCancel={() => {
            setScannerOpen(false);
            setMethod(null);
          }}
        />
      </Suspense>,
      'scanner',
    );
  }

  // 2. Another device of the user asks, and the request can still be accepted.
  if (!request.initiatedByMe && request.isSelfVerification && phase < VerificationPhase.Ready && !request.accepting && !request.declining) {
    const accept = async () => {
      try {
        await request.accept();
        const store = useDeviceVerificationStore.getState();
        store.setActiveRequest(request);
        store.removeIncomingRequest(request);
      } catch (err) {
        console.error('Accept failed:', err);
        setError(messageOf(err) || t('errors.failedToAccept'));
      }
    };
    const decline = () => {
      cancelRequest();
      useDeviceVerificationStore.getState().removeIncomingRequest(request);
      close();
    };
    return frame(
      t('errors.verifyNewLogin'),
      close,
      <>
        <p>
          <strong data-other-device>{request.otherDeviceId ?? 'another device'}</strong> {t('errors.wantsToVerify')}
        </p>
        <div className="flex justify-end gap-2">
          <button type="button" className={SECONDARY} onClick={decline}>
            {t('errors.decline')}
          </button>
          <button type="button" className={PRIMARY} onClick={() => void accept()}>
            {t('errors.accept')}
          </button>
        </div>
      </>,
      'incoming',
    );
  }

  // 3. The end.
  if (phase === VerificationPhase.Done || phase === VerificationPhase.Cancelled) {
    const done = phase === VerificationPhase.Done;
    return frame(
      t(done ? 'errors.verificationComplete' : 'errors.verificationCancelled'),
      close,
      <>
        <p>{t(done ? 'errors.verificationCompleteDesc' : 'errors.verificationCancelledDesc')}</p>
        <div className="flex justify-end">
          <button type="button" className={PRIMARY} onClick={close}>
            {t('errors.done')}
          </button>
        </div>
      </>,
      done ? 'done' : 'cancelled',
    );
  }

  // 4. The other device scanned our code.
  if (reciprocate) {
    const cancel = () => {
      reciprocate.cancel();
      close();
    };
    return frame(
      t('errors.confirmVerification'),
      cancel,
      <>
        <p>{t('errors.qrOtherDeviceScanned')}</p>
        {errorLine}
        <div className="flex justify-end gap-2">
          <button type="button" className={SECONDARY} onClick={cancel}>
            {t('actions.cancel')}
          </button>
          <button
            type="button"
            className={PRIMARY}
            onClick={() => {
              reciprocate.confirm();
              setReciprocate(null);
            }}
          >
            {t('errors.qrConfirmScanned')}
          </button>
        </div>
      </>,
      'reciprocate',
    );
  }

  // 5. The emoji (or number) comparison.
  if (sas) {
    const cancel = () => {
      sas.cancel();
      close();
    };
    const match = async () => {
      try {
        await sas.confirm();
        setSas(null);
      } catch (err) {
        setError(messageOf(err) || 'Failed');
      }
    };
    const emoji = sas.sas.emoji;
    return frame(
      t('errors.confirmVerification'),
      cancel,
      <>
        {qrFallback && <p className="text-text-muted">{t('errors.qrNotAvailable')}</p>}
        <p>{t('errors.compareWithOtherDevice')}</p>
        {emoji && emoji.length > 0 ? (
          <div data-sas-emoji className="flex flex-wrap justify-center gap-3">
            {emoji.map(([symbol, name], i) => (
              // Drawn from the bundled images: a desktop without an emoji font shows boxes otherwise.
              <span key={i} role="img" title={name} aria-label={name} className="flex w-16 flex-col items-center gap-1">
                <Emoji emoji={symbol} size={40} />
                <span aria-hidden="true" data-sas-emoji-name className="text-center text-xs text-text-muted">
                  {name}
                </span>
              </span>
            ))}
          </div>
        ) : (
          <p data-sas-decimal className="text-center font-mono text-2xl">
            {(sas.sas.decimal ?? []).join(' ')}
          </p>
        )}
        {errorLine}
        <div className="flex justify-end gap-2">
          <button type="button" className={SECONDARY} onClick={cancel}>
            {t('actions.cancel')}
          </button>
          <button
            type="button"
            className={SECONDARY}
            onClick={() => {
              // The line shows before the engine's cancellation moves the dialog on.
              flushSync(() => setError(t('errors.sasDidNotMatch')));
              sas.mismatch();
            }}
          >
            {t('errors.theyDontMatch')}
          </button>
          <button type="button" className={PRIMARY} onClick={() => void match()}>
            {t('errors.theyMatch')}
          </button>
        </div>
      </>,
      'sas',
    );
  }

  // 6. Our QR code, for the other device to scan. The code's light modules
  // get a dark backing of their own, so that it reads under every theme.
  if (qrImage) {
    return frame(
      t('errors.verifySession'),
      cancelAndClose,
      <>
        <p>{t('errors.scanQrInstruction')}</p>
        <div data-qr-backing className="self-center rounded bg-[#1e1f22] p-2">
          <img data-qr-code src={qrImage} alt={t('errors.scanQrInstruction')} width={220} height={220} style={{ imageRendering: 'pixelated' }} />
        </div>
        <p className="text-text-muted">{t('errors.qrWaitingForScan')}</p>
        {errorLine}
        <div className="flex justify-end">
          <button type="button" className={SECONDARY} onClick={cancelAndClose}>
            {t('actions.cancel')}
          </button>
        </div>
      </>,
      'qr',
    );
  }

  // 7. The method choice.
  if (phase === VerificationPhase.Ready && request.initiatedByMe && !request.verifier && method === null) {
    return frame(
      t('errors.verifySession'),
      cancelAndClose,
      <>
        <p>{t('errors.chooseVerificationMethod')}</p>
        {errorLine}
        <div className="flex flex-col gap-2">
          <button type="button" className={PRIMARY} onClick={() => void verifyWithQr()}>
            {t('errors.verifyWithQr')}
          </button>
          <button type="button" className={SECONDARY} onClick={scanQr}>
            {t('errors.scanWithQr')}
          </button>
          <button type="button" className={SECONDARY} onClick={compareEmoji}>
            {t('errors.compareEmojis')}
          </button>
          <button type="button" className={SECONDARY} onClick={cancelAndClose}>
            {t('actions.cancel')}
          </button>
        </div>
      </>,
      'choose',
    );
  }

  // 8. Waiting.
  const waitingText =
    method === 'qr'
      ? t('errors.qrGenerating')
      : phase === VerificationPhase.Ready
        ? t('errors.startingVerification')
        : t('errors.waitingForOtherDevice');
  return frame(
    t('errors.verifySession'),
    cancelAndClose,
    <>
      <p>{waitingText}</p>
      {errorLine}
      <div className="flex justify-end">
        <button type="button" className={SECONDARY} onClick={cancelAndClose}>
          {t('actions.cancel')}
        </button>
      </div>
    </>,
    'waiting',
  );
}
