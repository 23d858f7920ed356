// The two key cards of the sessions tab: getting old room keys back (from
// a verified device, or from the server-side key backup in three ways),
// and making a new recovery key with a new key backup.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { MatrixClient } from 'matrix-js-sdk';
import { describeRestoreError } from '../logic/restore-error';
import {
  createRecoveryKey,
  existingBackupVersion,
  restoreWithPassphrase,
  restoreWithRecoveryKey,
  restoreWithSecurityKey,
  type Status,
} from '../recovery';
import { useMatrixClient } from '@/session';

interface CardsProps {
  setError(text: string | null): void;
  verifyLabel: string;
  verifyDisabled: boolean;
  onVerify(): void;
}

const CARD = 'rounded-md bg-bg-secondary p-4 flex flex-col gap-3';
const BOX = 'rounded border border-bg-tertiary p-3 flex flex-col gap-2';
const INPUT = 'w-full rounded bg-bg-tertiary px-2 py-1.5 text-sm text-text-primary';
const BUTTON = 'self-start rounded bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:opacity-50';
const PLAIN = 'self-start rounded bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary';

function Group({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1 text-xs font-semibold text-text-muted">
      {label}
      {children}
    </label>
  );
}

type Way = 'security' | 'recovery' | 'passphrase';

const WAYS: Record<
  Way,
  {
    empty: string;
    first: string;
    log: string;
    fallback: 'errors.failedToRestoreFromSecurityKey' | 'errors.failedToRestoreFromRecoveryKey' | 'errors.failedToRestoreFromPassphrase';
  }
> = {
  security: {
    empty: 'Enter your Security Key.',
    first: 'Unlocking secret storage...',
    log: 'Restore from security key failed:',
    fallback: 'errors.failedToRestoreFromSecurityKey',
  },
  recovery: {
    empty: 'Enter a recovery key.',
    first: 'Preparing key backup restore...',
    log: 'Restore from recovery key failed:',
    fallback: 'errors.failedToRestoreFromRecoveryKey',
  },
  passphrase: {
    empty: 'Enter a backup passphrase.',
    first: 'Preparing key backup restore...',
    log: 'Restore from passphrase failed:',
    fallback: 'errors.failedToRestoreFromPassphrase',
  },
};

const RESTORE: Record<Way, (client: MatrixClient, input: string, status: Status) => Promise<string | null>> = {
  security: restoreWithSecurityKey,
  recovery: restoreWithRecoveryKey,
  passphrase: restoreWithPassphrase,
};

export function RecoveryCard({ setError, verifyLabel, verifyDisabled, onVerify }: CardsProps) {
  const { t } = useTranslation();
  const client = useMatrixClient();
  const [inputs, setInputs] = useState<Record<Way, string>>({ security: '', recovery: '', passphrase: '' });
  const [restoring, setRestoring] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);

  const restore = async (way: Way) => {
    if (!client?.getCrypto()) return;
    const w = WAYS[way];
    const input = inputs[way].trim();
    if (!input) {
      setError(w.empty);
      return;
    }
    setRestoring(true);
    setError(null);
    setSuccess(null);
    setStatus(w.first);
    try {
      const line = await RESTORE[way](client, input, setStatus);
      if (line) setSuccess(line);
      setInputs((prev) => ({ ...prev, [way]: '' }));
    } catch (err) {
      console.error(w.log, err);
      setError(describeRestoreError(err, t(w.fallback), t));
      setStatus(null);
    } finally {
      setRestoring(false);
    }
  };

  const field = (way: Way, type: 'text' | 'password', placeholder?: string) => (
    <input
      type={type}
      data-restore-input={way}
      className={INPUT}
      value={inputs[way]}
      placeholder={placeholder}
      autoComplete="off"
      onChange={(e) => {
        const value = e.target.value;
        setInputs((prev) => ({ ...prev, [way]: value }));
      }}
    />
  );

  return (
    <section data-recovery-card className={CARD}>
      <h3 className="font-semibold text-text-primary">{t('settings.encryptedHistoryRecovery')}</h3>
      <p className="text-sm text-text-muted">Recover old encrypted messages on this device.</p>
      <div className={BOX}>
        <h4 className="text-xs font-bold uppercase text-text-muted">1. {t('settings.keyShareFromVerifiedDevice').toUpperCase()}</h4>
        <p className="text-sm text-text-primary">{t('settings.verifyWithTrustedDevice')}</p>
        <button type="button" className={BUTTON} disabled={verifyDisabled} onClick={onVerify}>
          {verifyLabel}
        </button>
      </div>
      <div className={BOX}>
        <h4 className="text-xs font-bold uppercase text-text-muted">2. {t('settings.restoreFromEncryptedKeyBackup')}</h4>
        <p className="text-sm text-text-primary">
          If you enabled backup before, restore keys using your Security Key, backup key, or backup passphrase.
        </p>
        <Group label={`${t('settings.securityKey')} (SSSS)`}>{field('security', 'text', t('settings.securityKey'))}</Group>
        <button type="button" className={BUTTON} disabled={restoring} onClick={() => void restore('security')}>
          {t('settings.restoreWithSecurityKey')}
        </button>
        <Group label={t('settings.recoveryKey')}>{field('recovery', 'text')}</Group>
        <button type="button" className={BUTTON} disabled={restoring} onClick={() => void restore('recovery')}>
          {t('settings.restoreWithRecoveryKey')}
        </button>
        <Group label={t('settings.backupPassphrase')}>{field('passphrase', 'password')}</Group>
        <button type="button" className={BUTTON} disabled={restoring} onClick={() => void restore('passphrase')}>
          {t('settings.restoreWithPassphrase')}
        </button>
      </div>
      {status && (
        <p data-restore-status className="text-sm text-text-muted">
          {status}
        </p>
      )}
      {success && (
        <p data-restore-success className="rounded border border-green/60 bg-green/10 px-2 py-1 text-sm text-text-primary">
          {success}
        </p>
      )}
    </section>
  );
}

export function RecoveryKeyCard({ setError }: Pick<CardsProps, 'setError'>) {
  const { t } = useTranslation();
  const client = useMatrixClient();
  const [passphrase, setPassphrase] = useState('');
  const [creating, setCreating] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [created, setCreated] = useState<string | null>(null);
  // The version of an existing backup that creating would delete, while the user decides.
  const [confirming, setConfirming] = useState<string | null>(null);

  const create = async () => {
    if (!client?.getCrypto()) return;
    setCreating(true);
    setError(null);
    setCreated(null);
    setStatus('Creating recovery key and key backup...');
    try {
      const key = await createRecoveryKey(client, passphrase.trim());
      setCreated(key);
      setStatus('Recovery setup complete. Save your Security Key now.');
      setPassphrase('');
    } catch (err) {
      console.error('Failed to create recovery setup:', err);
      setError((err instanceof Error && err.message) || t('errors.failedToCreateRecoverySetup'));
      setStatus(null);
    } finally {
      setCreating(false);
    }
  };

  // Making a new key backup deletes every existing one: the user says yes first.
  const onCreate = async () => {
    if (!client?.getCrypto()) return;
    let version: string | null;
    try {
      version = await existingBackupVersion(client);
    } catch (err) {
      console.error('Failed to create recovery setup:', err);
      setError((err instanceof Error && err.message) || t('errors.failedToCreateRecoverySetup'));
      return;
    }
    if (version) setConfirming(version);
    else await create();
  };

  return (
    <section data-recovery-key-card className={CARD}>
      <h3 className="font-semibold text-text-primary">{t('settings.createRecoveryKey')}</h3>
      <p className="text-sm text-text-muted">{t('settings.createOrRotateSecurityKey')}</p>
      <Group label={t('settings.optionalPassphraseRecoveryKey')}>
        <input
          type="password"
          data-create-passphrase
          className={INPUT}
          value={passphrase}
          placeholder={t('settings.optionalPassphraseRecoveryKey')}
          autoComplete="new-password"
          onChange={(e) => setPassphrase(e.target.value)}
        />
      </Group>
      {confirming ? (
        <div data-create-confirm className="flex flex-col gap-2 rounded border border-yellow p-3">
          <p className="text-sm text-text-primary">
            This deletes the existing key backup (version {confirming}). Messages whose keys only it holds can no longer be recovered.
          </p>
          <div className="flex gap-2">
            <button
              type="button"
              className={BUTTON}
              onClick={() => {
                setConfirming(null);
                void create();
              }}
            >
              Confirm
            </button>
            <button type="button" className={PLAIN} onClick={() => setConfirming(null)}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <button type="button" className={BUTTON} disabled={creating} onClick={() => void onCreate()}>
          {creating ? t('settings.creatingRecoveryKey') : t('settings.createRecoveryKey')}
        </button>
      )}
      {status && (
        <p data-create-status className="text-sm text-text-muted">
          {status}
        </p>
      )}
      {created && (
        <div className="rounded border border-yellow bg-yellow/10 p-3 text-sm text-text-primary">
          <p>Save this Security Key now:</p>
          <code data-created-key className="block font-mono text-xs break-all">
            {created}
          </code>
        </div>
      )}
    </section>
  );
}
