// The quick profile dialog: display name and avatar of the signed-in user
// (edited as in the settings' profile tab), the user id and homeserver, and
// whether this device's identity is verified.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { VerificationPhase, VerificationRequestEvent, type VerificationRequest } from 'matrix-js-sdk/lib/crypto-api';
import { Avatar } from '@/shell/primitives/avatar';
import { DialogFooter, Modal } from '@/shell/primitives/modal';
import { useAuthStore } from '@/session';
import { useDeviceVerificationStore } from '@/encryption';
import { useProfileEditor } from '@/settings';
import { useUiStore } from '@/shell/stores/ui-store';
import { loadOwnVerification, verifyOwnDevice } from '../actions/verify-own-device';

const CLOSE_AFTER_SAVE_MS = 800;

export function UserSettingsModal() {
  const { t } = useTranslation();
  const closeModal = useUiStore((s) => s.closeModal);
  const userId = useAuthStore((s) => s.userId);

  const editor = useProfileEditor({ successMs: CLOSE_AFTER_SAVE_MS, afterSuccess: closeModal });
  const { homeserverUrl, name, setName, avatar, thumbnail, saving, uploading, error, setError, success, setSuccess, fileInput, chooseFile, save } =
    editor;
  const [verified, setVerified] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const live = useRef(true);
  // A verification started here: the next own-device check that answers "verified" completes it.
  const awaitingVerification = useRef(false);

  // Lets go of the verification request the spinner follows.
  const stopFollowing = useRef<(() => void) | null>(null);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      stopFollowing.current?.();
    };
  }, []);

  /** The spinner ends with the request, whatever its outcome; a verified device still brings the success text. */
  const follow = (request: VerificationRequest) => {
    stopFollowing.current?.();
    const stop = () => {
      request.off(VerificationRequestEvent.Change, onChange);
      if (stopFollowing.current === stop) stopFollowing.current = null;
    };
    function onChange() {
      if (request.phase !== VerificationPhase.Done && request.phase !== VerificationPhase.Cancelled) return;
      stop();
      if (request.phase === VerificationPhase.Cancelled) awaitingVerification.current = false;
      if (live.current) setVerifying(false);
    }
    request.on(VerificationRequestEvent.Change, onChange);
    stopFollowing.current = stop;
    onChange();
  };

  useEffect(() => {
    if (!userId) return;
    let open = true;
    void loadOwnVerification().then((value) => {
      if (open && value !== null) setVerified(value);
    });
    return () => {
      open = false;
    };
  }, [userId]);

  useEffect(
    () =>
      useDeviceVerificationStore.subscribe((s, prev) => {
        if (!live.current || s.deviceVerified === prev.deviceVerified || s.deviceVerified === null) return;
        setVerified(s.deviceVerified);
        if (s.deviceVerified && awaitingVerification.current) {
          awaitingVerification.current = false;
          setVerifying(false);
          setSuccess('Profil erfolgreich verifiziert!');
        }
      }),
    [],
  );

  const verify = async () => {
    if (verifying) return;
    setVerifying(true);
    setError(null);
    setSuccess(null);
    const sent = await verifyOwnDevice();
    if (!sent.ok) {
      if (live.current) {
        setError(sent.error);
        setVerifying(false);
      }
      return;
    }
    // The verification dialog takes over; the next own-device check tells the outcome.
    awaitingVerification.current = true;
    if (live.current) follow(sent.value);
  };

  return (
    <Modal title={t('settings.userSettings')} onClose={closeModal}>
      <div className="flex flex-col gap-4" data-dialog="userSettings">
        <div className="flex items-center gap-4">
          <div className="relative" data-profile-avatar={avatar ?? ''}>
            <Avatar name={name || '?'} url={thumbnail} mxcUrl={avatar} size={80} />
            {uploading && (
              <div className="absolute inset-0 flex items-center justify-center rounded-full bg-black/50">
                <div className="h-6 w-6 animate-spin rounded-full border-2 border-white border-t-transparent" />
              </div>
            )}
          </div>
          <div className="flex flex-col gap-2">
            <input ref={fileInput} type="file" accept="image/*" hidden data-avatar-input="" onChange={(e) => void chooseFile(e.target.files?.[0])} />
            <button
              type="button"
              data-change-avatar=""
              disabled={uploading}
              onClick={() => fileInput.current?.click()}
              className="rounded-sm bg-accent px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50"
            >
              {uploading ? t('settings.uploading') : t('settings.changeAvatar')}
            </button>
            {avatar && (
              <button
                type="button"
                data-remove-avatar=""
                disabled={uploading}
                onClick={editor.removeAvatar}
                className="rounded-sm px-3 py-1.5 text-sm text-red hover:underline disabled:opacity-50"
              >
                {t('settings.removeAvatar')}
              </button>
            )}
          </div>
        </div>

        <label className="block">
          <span className="mb-2 block text-xs font-bold uppercase text-text-muted">{t('modals.yourDisplayName')}</span>
          <input
            data-display-name=""
            value={name}
            onChange={(e) => setName(e.target.value)}
            placeholder={t('modals.yourDisplayName')}
            className="w-full rounded-sm bg-bg-input px-3 py-2 text-sm text-text-primary outline-none focus:ring-2 focus:ring-accent"
          />
        </label>

        <div className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
          <span className="text-text-muted">{t('settings.userId')}</span>
          <span className="truncate text-text-primary select-all">{userId}</span>
          <span className="text-text-muted">{t('settings.homeserver')}</span>
          <span className="truncate text-text-primary select-all">{homeserverUrl}</span>
        </div>

        <section className="rounded-md bg-bg-secondary p-3" data-identity={verified ? 'verified' : 'unverified'}>
          <h3 className="mb-2 text-sm font-bold text-text-primary">Identität verifizieren</h3>
          <div className="flex items-center gap-3">
            <svg
              viewBox="0 0 24 24"
              className={`size-6 shrink-0 ${verified ? 'text-green' : 'text-text-muted'}`}
              aria-hidden="true"
              fill="none"
              stroke="currentColor"
              strokeWidth={2}
              strokeLinecap="round"
              strokeLinejoin="round"
            >
              <path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z" />
              {verified && <path d="m8.5 12 2.5 2.5 4.5-5" />}
            </svg>
            <div className="min-w-0 flex-1">
              <div className="text-sm font-medium text-text-primary">{verified ? 'Verifiziertes Profil' : 'Nicht verifiziert'}</div>
              <div className="text-xs text-text-muted">
                {verified ? 'Deine Identität wurde bestätigt' : 'Verifiziere dein Profil um deine Identität zu bestätigen'}
              </div>
            </div>
            {!verified && (
              <button
                type="button"
                data-verify=""
                disabled={verifying}
                onClick={() => void verify()}
                className="flex items-center gap-2 rounded-sm bg-accent px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50"
              >
                {verifying && <span className="h-3 w-3 animate-spin rounded-full border-2 border-white border-t-transparent" />}
                {verifying ? 'Verifiziere...' : 'Verifizieren'}
              </button>
            )}
          </div>
          {!verified && (
            <p className="mt-2 text-xs text-text-muted">
              Die Verifizierung nutzt Matrix Cross-Signing um deine Identität zu bestätigen. Dies ermöglicht anderen Nutzern zu sehen, dass du
              wirklich du bist.
            </p>
          )}
        </section>

        {error && (
          <div className="text-sm text-red" data-dialog-error="">
            {error}
          </div>
        )}
        {success && (
          <div className="text-sm text-green" data-dialog-success="">
            {success}
          </div>
        )}

        <DialogFooter
          cancelText={t('modals.cancel')}
          onCancel={closeModal}
          action={{
            name: 'save',
            text: saving ? t('settings.saving') : t('settings.saveChanges'),
            onClick: () => void save(),
            disabled: !editor.changed || !editor.savable,
          }}
        />
      </div>
    </Modal>
  );
}
