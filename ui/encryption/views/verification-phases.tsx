// The screens of the verification dialog, one per phase of a request: the
// QR scanner, an incoming request, the end, the other device having scanned
// our code, the emoji (or number) comparison, our QR code, the method choice
// and waiting. Each shows what its phase needs and hands the user's choice
// back; the dialog follows the request and decides which screen shows.

import { useTranslation } from 'react-i18next';
import { lazyView, LoadFailureText } from '@/shell/layout/lazy-view';
import { Emoji } from '@/shell/primitives/emoji';
import { isolate, shownName } from '@/shell/primitives/name';
import { sasEmojiNameKey, type SasCallbacks, type VerificationOutcome } from '../logic/sas';

const BUTTON = 'rounded px-3 py-1.5 text-sm font-medium';
const PRIMARY = `${BUTTON} bg-accent text-white hover:bg-accent-hover disabled:opacity-50`;
const SECONDARY = `${BUTTON} bg-bg-tertiary text-text-primary`;

function ErrorLine({ error }: { error: string | null }) {
  return error ? (
    <p role="alert" className="rounded border border-red/60 bg-red/10 px-2 py-1 text-text-primary">
      {error}
    </p>
  ) : null;
}

function CancelOnly({ onCancel }: { onCancel(): void }) {
  const { t } = useTranslation();
  return (
    <div className="flex justify-end">
      <button type="button" className={SECONDARY} onClick={onCancel}>
        {t('actions.cancel')}
      </button>
    </div>
  );
}

interface ScannerProps {
  onScan(bytes: Uint8ClampedArray): void;
  onCancel(): void;
}

// A scanner whose code could not be fetched: said so, with the way back.
function ScannerNotLoaded({ onCancel }: ScannerProps) {
  return (
    <>
      <LoadFailureText />
      <CancelOnly onCancel={onCancel} />
    </>
  );
}

const QrScanner = lazyView<ScannerProps>(
  () => import('../qr/qr-scanner').then((m) => m.QrScanner),
  ScannerNotLoaded,
  <p className="text-center">…</p>,
);

export function ScannerPhase({ onScan, onCancel }: ScannerProps) {
  return <QrScanner onScan={onScan} onCancel={onCancel} />;
}

export function IncomingPhase({ otherDevice, onAccept, onDecline }: { otherDevice: string | undefined; onAccept(): void; onDecline(): void }) {
  const { t } = useTranslation();
  return (
    <>
      <p>
        <strong data-other-device>{otherDevice ?? 'another device'}</strong> {t('errors.wantsToVerify')}
      </p>
      <div className="flex justify-end gap-2">
        <button type="button" className={SECONDARY} onClick={onDecline}>
          {t('errors.decline')}
        </button>
        <button type="button" className={PRIMARY} onClick={onAccept}>
          {t('errors.accept')}
        </button>
      </div>
    </>
  );
}

interface EndPhaseProps {
  done: boolean;
  /** What a finished verification verified. */
  outcome: VerificationOutcome;
  /** The other device's id, or the other user's. */
  other: string;
  onClose(): void;
}

export function EndPhase({ done, outcome, other, onClose }: EndPhaseProps) {
  const { t } = useTranslation();
  // Another party's id, kept from reordering the sentence around it.
  const named = other ? isolate(shownName(other)) : '';
  const doneText = {
    thisSession: () => t('errors.verificationCompleteDesc'),
    notYet: () => t('errors.sessionNotYetVerifiedDesc'),
    otherDevice: () => t('errors.otherDeviceVerifiedDesc', { device: named }),
    otherUser: () => t('errors.otherUserVerifiedDesc', { user: named }),
  }[outcome];
  return (
    <>
      <p data-verification-outcome={done ? outcome : undefined}>
        {done ? doneText().replace(/ {2,}/g, ' ').trim() : t('errors.verificationCancelledDesc')}
      </p>
      <div className="flex justify-end">
        <button type="button" className={PRIMARY} onClick={onClose}>
          {t('errors.done')}
        </button>
      </div>
    </>
  );
}

export function ReciprocatePhase({ error, onCancel, onConfirm }: { error: string | null; onCancel(): void; onConfirm(): void }) {
  const { t } = useTranslation();
  return (
    <>
      <p>{t('errors.qrOtherDeviceScanned')}</p>
      <ErrorLine error={error} />
      <div className="flex justify-end gap-2">
        <button type="button" className={SECONDARY} onClick={onCancel}>
          {t('actions.cancel')}
        </button>
        <button type="button" className={PRIMARY} onClick={onConfirm}>
          {t('errors.qrConfirmScanned')}
        </button>
      </div>
    </>
  );
}

interface SasPhaseProps {
  sas: SasCallbacks;
  /** Our QR code could not be made, so the comparison stands in for it. */
  qrFallback: boolean;
  error: string | null;
  onCancel(): void;
  onMismatch(): void;
  onMatch(): void;
}

export function SasPhase({ sas, qrFallback, error, onCancel, onMismatch, onMatch }: SasPhaseProps) {
  const { t } = useTranslation();
  const emoji = sas.sas.emoji;
  return (
    <>
      {qrFallback && <p className="text-text-muted">{t('errors.qrNotAvailable')}</p>}
      <p>{t('errors.compareWithOtherDevice')}</p>
      {emoji && emoji.length > 0 ? (
        <div data-sas-emoji className="flex flex-wrap justify-center gap-3">
          {emoji.map(([symbol, engineName], i) => {
            // The engine names the emoji in English; the interface's language names them here.
            const key = sasEmojiNameKey(engineName);
            const name = key ? t(key) : engineName;
            return (
              // Drawn from the bundled images: a desktop without an emoji font shows boxes otherwise.
              <span key={i} role="img" title={name} aria-label={name} className="flex w-16 flex-col items-center gap-1">
                <Emoji emoji={symbol} size={40} />
                <span aria-hidden="true" data-sas-emoji-name className="text-center text-xs text-text-muted">
                  {name}
                </span>
              </span>
            );
          })}
        </div>
      ) : (
        <p data-sas-decimal className="text-center font-mono text-2xl">
          {(sas.sas.decimal ?? []).join(' ')}
        </p>
      )}
      <ErrorLine error={error} />
      <div className="flex justify-end gap-2">
        <button type="button" className={SECONDARY} onClick={onCancel}>
          {t('actions.cancel')}
        </button>
        <button type="button" className={SECONDARY} onClick={onMismatch}>
          {t('errors.theyDontMatch')}
        </button>
        <button type="button" className={PRIMARY} onClick={onMatch}>
          {t('errors.theyMatch')}
        </button>
      </div>
    </>
  );
}

/** Our QR code. Its light modules get a dark backing of their own, so that it reads under every theme. */
export function QrPhase({ image, error, onCancel }: { image: string; error: string | null; onCancel(): void }) {
  const { t } = useTranslation();
  return (
    <>
      <p>{t('errors.scanQrInstruction')}</p>
      <div data-qr-backing className="self-center rounded bg-[#1e1f22] p-2">
        <img data-qr-code src={image} alt={t('errors.scanQrInstruction')} width={220} height={220} style={{ imageRendering: 'pixelated' }} />
      </div>
      <p className="text-text-muted">{t('errors.qrWaitingForScan')}</p>
      <ErrorLine error={error} />
      <CancelOnly onCancel={onCancel} />
    </>
  );
}

interface ChoosePhaseProps {
  error: string | null;
  onShowQr(): void;
  onScanQr(): void;
  onCompareEmoji(): void;
  onCancel(): void;
}

export function ChoosePhase({ error, onShowQr, onScanQr, onCompareEmoji, onCancel }: ChoosePhaseProps) {
  const { t } = useTranslation();
  return (
    <>
      <p>{t('errors.chooseVerificationMethod')}</p>
      <ErrorLine error={error} />
      <div className="flex flex-col gap-2">
        <button type="button" className={PRIMARY} onClick={onShowQr}>
          {t('errors.verifyWithQr')}
        </button>
        <button type="button" className={SECONDARY} onClick={onScanQr}>
          {t('errors.scanWithQr')}
        </button>
        <button type="button" className={SECONDARY} onClick={onCompareEmoji}>
          {t('errors.compareEmojis')}
        </button>
        <button type="button" className={SECONDARY} onClick={onCancel}>
          {t('actions.cancel')}
        </button>
      </div>
    </>
  );
}

export function WaitingPhase({ text, error, onCancel }: { text: string; error: string | null; onCancel(): void }) {
  return (
    <>
      <p>{text}</p>
      <ErrorLine error={error} />
      <CancelOnly onCancel={onCancel} />
    </>
  );
}
