// Pieces the room and space overviews share: the invite field, the id with
// its copy button, and the result lines.

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { inviteUser } from '../actions/invite-user';

export const INVITE_PLACEHOLDER = '@user:matrix.org';

const FIELD = 'w-full rounded-sm bg-bg-tertiary px-3 py-2 text-sm text-text-primary disabled:opacity-60';
const LABEL = 'mb-1 block text-xs font-semibold text-text-muted uppercase';

interface InviteFieldProps {
  roomId: string;
  inputId: string;
  labelText: string;
  buttonText: string;
  busyText: string;
  setError(text: string | null): void;
  setSuccess(text: string | null): void;
}

/** Invites the typed user id into the room; the outcome goes to the overview's result lines. */
export function InviteField({ roomId, inputId, labelText, buttonText, busyText, setError, setSuccess }: InviteFieldProps) {
  const { t } = useTranslation();
  const [invitee, setInvitee] = useState('');
  const [inviting, setInviting] = useState(false);

  const invite = async () => {
    const target = invitee.trim();
    if (!target || inviting) return;
    setInviting(true);
    setError(null);
    setSuccess(null);
    const result = await inviteUser(roomId, target);
    setInviting(false);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setSuccess(t('modals.invited', { userId: target }));
    setInvitee('');
  };

  return (
    <div>
      <label className={LABEL} htmlFor={inputId}>
        {labelText}
      </label>
      <div className="flex gap-2">
        <input
          id={inputId}
          value={invitee}
          onChange={(e) => setInvitee(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void invite();
          }}
          placeholder={INVITE_PLACEHOLDER}
          className={FIELD}
          data-invite-input=""
        />
        <button
          type="button"
          disabled={inviting || invitee.trim() === ''}
          onClick={() => void invite()}
          className="rounded-sm bg-accent px-3 text-sm whitespace-nowrap text-white disabled:opacity-50"
          data-invite-button=""
        >
          {inviting ? busyText : buttonText}
        </button>
      </div>
    </div>
  );
}

/** The room's or space's id with a button that copies it. */
export function IdRow({ id, labelText, copyText }: { id: string; labelText: string; copyText: string }) {
  return (
    <div>
      <span className={LABEL}>{labelText}</span>
      <div className="flex items-center gap-2">
        <code className="min-w-0 flex-1 truncate rounded-sm bg-bg-tertiary px-2 py-1 text-xs text-text-secondary">{id}</code>
        <button
          type="button"
          title={copyText}
          aria-label={copyText}
          // Copying gives no feedback, success or not.
          onClick={() => void navigator.clipboard?.writeText(id).catch(() => {})}
          className="text-text-muted hover:text-text-primary"
        >
          <svg viewBox="0 0 20 20" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.75}>
            <rect x="7" y="7" width="9" height="9" rx="1.5" />
            <path d="M13 4H5.5A1.5 1.5 0 0 0 4 5.5V13" />
          </svg>
        </button>
      </div>
    </div>
  );
}

/** The last action's failure or success, under the overview. */
export function ResultLines({ error, success }: { error: string | null; success: string | null }) {
  return (
    <>
      {error && (
        <p className="text-sm text-red" data-settings-error="">
          {error}
        </p>
      )}
      {success && (
        <p className="text-sm text-green" data-settings-success="">
          {success}
        </p>
      )}
    </>
  );
}
