// The settings page's verification tab: the user's standing with the
// identity-verification service (staff, verified, waiting with a PIN), or the
// upload of an identity photo and a secret photo. Its texts are fixed German
// literals in both interface languages.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { Avatar } from '@/shell/primitives/avatar';
import { Emoji } from '@/shell/primitives/emoji';
import { identityServiceBase } from '../config';
import { useIdentityVerificationStore } from '../identity-verification-store';
import { TEXT, httpsUrlOrNull } from '../logic/protocol';
import { formatTimeLeft, secondsLeft } from '../logic/timing';
import { getClient, useAuthStore } from '@/session';
import { useStaffStore } from '../staff-store';
import type { PendingVerificationRequest } from '../types';

const MESSAGE_MS = 5000;
const TICK_MS = 1000;

type Message = { type: 'success' | 'error'; text: string };

function Heading({ line }: { line: string }) {
  return (
    <div>
      <h2 className="text-[20px] font-bold text-text-primary">✓ Verifizierung</h2>
      <p className="mt-1 text-[14px] text-text-muted">{line}</p>
    </div>
  );
}

function StatusCard({ icon, title, line }: { icon: string; title: string; line: string }) {
  return (
    <div className="flex items-center gap-4 rounded-lg bg-bg-secondary p-5">
      <Emoji emoji={icon} size={32} />
      <div>
        <div className="text-[16px] font-bold text-text-primary">{title}</div>
        <div className="text-[14px] text-text-muted">{line}</div>
      </div>
    </div>
  );
}

/** Seconds left on the PIN, ticking every second until it reaches 0. */
function usePinSecondsLeft(expiresAt: string | undefined): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (!expiresAt) {
      setSeconds(0);
      return;
    }
    let timer: ReturnType<typeof setInterval> | null = null;
    const tick = () => {
      const left = secondsLeft(expiresAt, Date.now());
      setSeconds(left);
      if (left === 0 && timer !== null) {
        clearInterval(timer);
        timer = null;
      }
      return left;
    };
    if (tick() > 0) timer = setInterval(tick, TICK_MS);
    return () => {
      if (timer !== null) clearInterval(timer);
    };
  }, [expiresAt]);
  return seconds;
}

function PendingScreen({ request }: { request: PendingVerificationRequest }) {
  const seconds = usePinSecondsLeft(request.pinExpiresAt || undefined);
  return (
    <div className="flex flex-col gap-4 rounded-lg bg-bg-secondary p-5" data-verification-screen="pending">
      <div className="flex items-center gap-4">
        <Emoji emoji="⏳" size={32} />
        <div>
          <div className="text-[16px] font-bold text-text-primary">Anfrage ausstehend</div>
          <div className="text-[14px] text-text-muted">Warte auf Prüfung durch einen Mitarbeiter.</div>
        </div>
      </div>
      {request.pin && request.pinExpiresAt && (
        <div className="rounded-md bg-bg-tertiary p-4 text-center" data-pin-box="">
          <div className="text-[11px] font-bold tracking-wide text-text-muted uppercase">Deine PIN</div>
          <div className="my-2 font-mono text-[32px] font-bold tracking-[0.3em] break-all text-accent" data-pin="">
            {request.pin}
          </div>
          {seconds > 0 ? (
            <div className="text-[13px] text-text-muted" data-pin-left="">
              Gültig für {formatTimeLeft(seconds)}
            </div>
          ) : (
            <div className="text-[13px] text-red" data-pin-expired="">
              Diese PIN ist abgelaufen
            </div>
          )}
        </div>
      )}
    </div>
  );
}

function VerifiedScreen({ logoUrl }: { logoUrl: string | null }) {
  const userId = useAuthStore((s) => s.userId);
  const user = userId ? getClient()?.getUser(userId) : null;
  const displayName = user?.displayName || null;
  const logo = httpsUrlOrNull(logoUrl);
  return (
    <div className="flex items-center gap-4 rounded-lg bg-bg-secondary p-5" data-verification-screen="verified">
      <Avatar name={displayName ?? userId ?? '?'} mxcUrl={user?.avatarUrl || null} size={64} />
      <div className="flex min-w-0 flex-col gap-2">
        <div className="flex flex-wrap items-center gap-2">
          <span className="truncate text-[16px] font-bold text-text-primary">{displayName ?? userId}</span>
          <span className="rounded-full bg-green px-2 py-0.5 text-[12px] font-semibold text-white">✓ Verifiziert</span>
        </div>
        {logo && <img src={logo} alt="Logo" referrerPolicy="no-referrer" className="h-12 w-auto self-start object-contain" />}
      </div>
    </div>
  );
}

function PhotoField({
  label,
  preview,
  previewAlt,
  icon,
  prompt,
  field,
  onChoose,
}: {
  label: string;
  preview: string;
  previewAlt: string;
  icon: string;
  prompt: string;
  field: string;
  onChoose(file: File | null): void;
}) {
  return (
    <label className="flex min-w-0 flex-1 cursor-pointer flex-col gap-2">
      <span className="text-[12px] font-bold tracking-wide text-text-muted uppercase">{label}</span>
      <span className="flex aspect-video items-center justify-center overflow-hidden rounded-lg border-2 border-dashed border-bg-active bg-bg-secondary hover:border-accent">
        {preview ? (
          <img src={preview} alt={previewAlt} className="size-full object-cover" />
        ) : (
          <span className="flex flex-col items-center gap-1 text-text-muted">
            <Emoji emoji={icon} size={28} />
            <span className="text-[13px]">{prompt}</span>
          </span>
        )}
      </span>
      <input
        type="file"
        accept="image/*"
        className="hidden"
        data-photo-input={field}
        onChange={(e: ChangeEvent<HTMLInputElement>) => {
          onChoose(e.target.files?.[0] ?? null);
          e.target.value = '';
        }}
      />
    </label>
  );
}

function UploadForm({ loading }: { loading: boolean }) {
  const submitVerification = useIdentityVerificationStore((s) => s.submitVerification);
  const [idPhoto, setIdPhoto] = useState<File | null>(null);
  const [secretPhoto, setSecretPhoto] = useState<File | null>(null);
  const [idPreview, setIdPreview] = useState('');
  const [secretPreview, setSecretPreview] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const live = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    live.current = true;
    const pending = timers.current;
    return () => {
      live.current = false;
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  // Each message is cleared 5 s after it was shown, whatever is shown then.
  const show = (next: Message) => {
    setMessage(next);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (live.current) setMessage(null);
    }, MESSAGE_MS);
    timers.current.add(timer);
  };

  const choose = (file: File | null, setFile: (f: File | null) => void, setPreview: (p: string) => void) => {
    setFile(file);
    if (!file) {
      setPreview('');
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      if (live.current) setPreview(typeof reader.result === 'string' ? reader.result : '');
    };
    reader.onerror = () => {
      if (live.current) setPreview('');
    };
    reader.readAsDataURL(file);
  };

  const submit = async () => {
    if (!idPhoto) return show({ type: 'error', text: 'Bitte ein Ausweis-Foto hochladen' });
    if (!secretPhoto) return show({ type: 'error', text: 'Bitte ein Secret-Foto hochladen' });
    setSubmitting(true);
    const result = await submitVerification(idPhoto, secretPhoto);
    if (!live.current) return;
    setSubmitting(false);
    if (result.success) show({ type: 'success', text: 'Anfrage eingereicht! Deine PIN wird angezeigt.' });
    else show({ type: 'error', text: result.error || TEXT.submitFailed });
  };

  return (
    <div className="flex flex-col gap-4" data-verification-screen="form">
      <div className="flex flex-col gap-4 sm:flex-row">
        <PhotoField
          label="1. Ausweis-Foto"
          preview={idPreview}
          previewAlt="Ausweis Vorschau"
          icon="🪪"
          prompt="Ausweis hochladen"
          field="id"
          onChoose={(f) => choose(f, setIdPhoto, setIdPreview)}
        />
        <PhotoField
          label="2. Secret-Foto"
          preview={secretPreview}
          previewAlt="Secret Vorschau"
          icon="🔐"
          prompt="Secret-Bild hochladen"
          field="secret"
          onChoose={(f) => choose(f, setSecretPhoto, setSecretPreview)}
        />
      </div>
      <p className="text-[12px] text-text-muted">Deine Fotos werden verschlüsselt übertragen und nur für die Verifizierung verwendet.</p>
      {message && (
        <div className={`text-[14px] ${message.type === 'success' ? 'text-green' : 'text-red'}`} data-verification-message={message.type}>
          {message.text}
        </div>
      )}
      <button
        type="button"
        onClick={() => void submit()}
        disabled={submitting || loading || !idPhoto || !secretPhoto}
        className="self-start rounded-sm bg-accent px-4 py-2 text-[14px] font-medium text-white hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-50"
        data-verification-submit=""
      >
        {submitting ? 'Einreichen...' : 'Verifizierung anfragen'}
      </button>
    </div>
  );
}

export function VerificationTab() {
  const configured = identityServiceBase() !== '';
  const verification = useIdentityVerificationStore((s) => s.verification);
  const loading = useIdentityVerificationStore((s) => s.loading);
  const fetchVerificationStatus = useIdentityVerificationStore((s) => s.fetchVerificationStatus);
  const isStaff = useStaffStore((s) => s.isStaff);

  useEffect(() => {
    void fetchVerificationStatus();
  }, [fetchVerificationStatus]);

  if (!configured) {
    return (
      <div className="flex flex-col gap-5" data-verification-screen="off">
        <Heading line="Der Verifizierungsdienst ist in dieser Version nicht eingerichtet." />
      </div>
    );
  }

  if (isStaff === true) {
    return (
      <div className="flex flex-col gap-5" data-verification-screen="staff">
        <Heading line="Als Mitarbeiter hast du automatischen Zugang zum Admin Panel." />
        <StatusCard icon="✅" title="Verifiziert" line="Du bist als Mitarbeiter verifiziert." />
      </div>
    );
  }

  let screen;
  if (verification?.isVerified) screen = <VerifiedScreen logoUrl={verification.logoUrl} />;
  else if (verification?.pendingRequest) screen = <PendingScreen request={verification.pendingRequest} />;
  else screen = <UploadForm loading={loading} />;

  return (
    <div className="flex flex-col gap-5">
      <Heading line="Lade zwei Fotos hoch: deinen Ausweis und ein Secret-Bild. Du bekommst eine PIN angezeigt." />
      {loading && (
        <p className="text-[14px] text-text-muted" data-verification-loading="">
          Lädt...
        </p>
      )}
      {screen}
    </div>
  );
}
