// The dialog that leads one verification request through its steps:
// accepting an incoming request, the method choice, the emoji comparison,
// our QR code or the scanner for the other device's, and the result. It
// follows the request and its verifier and picks the screen of the phase
// (verification-phases) inside one dialog frame.
import { useCallback, useEffect, useReducer, useRef, useState, type ReactNode } from 'react';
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
import { recheckOwnVerification } from '../actions/own-verification';
import { useDeviceVerificationStore, waitingRequest } from '../verification-store';
import { adaptSasCallbacks, verificationOutcome, type SasCallbacks } from '../logic/sas';
import { ChoosePhase, EndPhase, IncomingPhase, QrPhase, ReciprocatePhase, SasPhase, ScannerPhase, WaitingPhase } from './verification-phases';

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

/** The screen the dialog shows for the request's phase. */
interface Screen {
  name: string;
  title: string;
  onClose(): void;
  body: ReactNode;
}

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
  // Whether this session was verified when the request came: its end then
  // verified the other device. Otherwise the end text follows this
  // session's check, as the banner does.
  const [verifiedBefore] = useState(() => useDeviceVerificationStore.getState().deviceVerified === true);
  // The engine forgets the other device once the request is done: kept from before.
  const [otherDevice, setOtherDevice] = useState(request.otherDeviceId);
  const verifiedNow = useDeviceVerificationStore((s) => s.deviceVerified === true);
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
      // `verify` runs on this side, so every followed verifier is run. Its
      // failure ends in the verifier's cancel event, which shows the text.
      run(verifier).catch(() => {});
    };
    setPhase(request.phase);
    if (request.verifier) follow(request.verifier);
    const onChange = () => {
      if (request.otherDeviceId) setOtherDevice(request.otherDeviceId);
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

  useEffect(() => {
    if (phase === VerificationPhase.Done) recheckOwnVerification();
  }, [phase]);

  const close = useCallback(() => {
    const store = useDeviceVerificationStore.getState();
    store.setActiveRequest(null);
    store.removeIncomingRequest(request);
    recheckOwnVerification();
  }, [request]);

  const cancelRequest = () => {
    // The dialog closes either way; a cancel that does not reach the other
    // device ends there by the request's own timeout.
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

  const screen = (): Screen => {
    // The scanner.
    if (scannerOpen) {
      const cancel = () => {
        setScannerOpen(false);
        cancelAndClose();
      };
      const back = () => {
        setScannerOpen(false);
        setMethod(null);
      };
      return {
        name: 'scanner',
        title: t('errors.scanWithQr'),
        onClose: cancel,
        body: <ScannerPhase onScan={(bytes) => void onScanned(bytes)} onCancel={back} />,
      };
    }

    // Another device of the user asks, and the request can still be accepted.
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
      return {
        name: 'incoming',
        title: t('errors.verifyNewLogin'),
        onClose: close,
        body: <IncomingPhase otherDevice={request.otherDeviceId} onAccept={() => void accept()} onDecline={decline} />,
      };
    }

    // The end.
    if (phase === VerificationPhase.Done || phase === VerificationPhase.Cancelled) {
      const done = phase === VerificationPhase.Done;
      const outcome = verificationOutcome({ selfVerification: request.isSelfVerification, verifiedBefore, verifiedNow });
      const other = request.isSelfVerification ? (request.otherDeviceId ?? otherDevice) : request.otherUserId;
      return {
        name: done ? 'done' : 'cancelled',
        title: t(done ? 'errors.verificationComplete' : 'errors.verificationCancelled'),
        onClose: close,
        body: <EndPhase done={done} outcome={outcome} other={other ?? ''} onClose={close} />,
      };
    }

    // The other device scanned our code.
    if (reciprocate) {
      const cancel = () => {
        reciprocate.cancel();
        close();
      };
      const confirm = () => {
        reciprocate.confirm();
        setReciprocate(null);
      };
      return {
        name: 'reciprocate',
        title: t('errors.confirmVerification'),
        onClose: cancel,
        body: <ReciprocatePhase error={error} onCancel={cancel} onConfirm={confirm} />,
      };
    }

    // The emoji (or number) comparison.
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
      const mismatch = () => {
        // The line shows before the engine's cancellation moves the dialog on.
        flushSync(() => setError(t('errors.sasDidNotMatch')));
        sas.mismatch();
      };
      return {
        name: 'sas',
        title: t('errors.confirmVerification'),
        onClose: cancel,
        body: <SasPhase sas={sas} qrFallback={qrFallback} error={error} onCancel={cancel} onMismatch={mismatch} onMatch={() => void match()} />,
      };
    }

    // Our QR code, for the other device to scan.
    if (qrImage) {
      return {
        name: 'qr',
        title: t('errors.verifySession'),
        onClose: cancelAndClose,
        body: <QrPhase image={qrImage} error={error} onCancel={cancelAndClose} />,
      };
    }

    // The method choice.
    if (phase === VerificationPhase.Ready && request.initiatedByMe && !request.verifier && method === null) {
      return {
        name: 'choose',
        title: t('errors.verifySession'),
        onClose: cancelAndClose,
        body: (
          <ChoosePhase error={error} onShowQr={() => void verifyWithQr()} onScanQr={scanQr} onCompareEmoji={compareEmoji} onCancel={cancelAndClose} />
        ),
      };
    }

    // Waiting.
    const waitingText =
      method === 'qr'
        ? t('errors.qrGenerating')
        : phase === VerificationPhase.Ready
          ? t('errors.startingVerification')
          : t('errors.waitingForOtherDevice');
    return {
      name: 'waiting',
      title: t('errors.verifySession'),
      onClose: cancelAndClose,
      body: <WaitingPhase text={waitingText} error={error} onCancel={cancelAndClose} />,
    };
  };

  const shown = screen();
  // A request comes unasked, often while a view or viewer is open: it lies
  // above all of them, so it is never left to wait unseen.
  return (
    <Modal title={shown.title} onClose={shown.onClose} alwaysOnTop>
      <div data-verification-screen={shown.name} className="flex flex-col gap-3 text-sm text-text-primary">
        {shown.body}
      </div>
    </Modal>
  );
}
