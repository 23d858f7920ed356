// The profile card of a user: picture, name, id, presence and status, with
// "Message" (the direct conversation) and "Copy ID".

import { isolate, Name, shownName } from '@/shell/primitives/name';
import { useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Avatar } from '@/shell/primitives/avatar';
import { usePresenceStore } from '@/sync';
import { placeCard, CARD_WIDTH } from '../logic/placement';
import { knownProfile } from './use-user-profile';
import { copyText } from '../clipboard';
import { startDirectMessage } from '../actions/start-direct-message';
import { useProfileCardStore, type ProfileCardTarget } from '../profile-card-store';
import { useDismiss } from './floating';

export interface UserProfilePopoverProps extends ProfileCardTarget {
  onClose(): void;
}

export function UserProfilePopover({ userId, displayName, avatarUrl, mxcAvatarUrl, anchorEl, onClose }: UserProfilePopoverProps) {
  const { t } = useTranslation();
  const [pos, setPos] = useState({ top: 0, left: 0 });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busyRef = useRef(false);
  const ref = useRef<HTMLDivElement>(null);
  const anchorRef = useRef<HTMLElement | null>(anchorEl);
  anchorRef.current = anchorEl;
  useDismiss([ref, anchorRef], onClose);
  const info = usePresenceStore((s) => s.presenceByUser.get(userId));

  useLayoutEffect(() => {
    const box = anchorEl.getBoundingClientRect();
    setPos(placeCard({ top: box.top, bottom: box.bottom, left: box.left }, { width: window.innerWidth, height: window.innerHeight }));
  }, [anchorEl]);

  const known = knownProfile(userId);
  const name = shownName(known.displayName || displayName);
  const mxc = known.mxc ?? mxcAvatarUrl ?? null;
  const picture = known.thumbnail ?? avatarUrl;
  const presence = info?.presence;
  const dot = presence === 'online' ? 'bg-green' : presence === 'unavailable' ? 'bg-yellow' : 'bg-text-muted';
  const label = presence === 'online' ? t('members.online') : presence === 'unavailable' ? t('members.away') : t('members.offline');

  const message = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError(null);
    const result = await startDirectMessage(userId);
    busyRef.current = false;
    setBusy(false);
    if (result.ok) onClose();
    else setError(result.error);
  };

  return (
    <div
      ref={ref}
      role="dialog"
      aria-label={name}
      className="fixed z-50 overflow-hidden rounded-lg bg-bg-floating shadow-xl"
      style={{ top: pos.top, left: pos.left, width: CARD_WIDTH }}
      data-profile-card={userId}
    >
      <div className="h-16 bg-accent" />
      <div className="px-4 pb-4">
        <div className="-mt-8 mb-2 w-fit rounded-full border-4 border-bg-floating">
          <Avatar name={name} url={picture} mxcUrl={mxc} size={64} presence={presence} />
        </div>
        <div className="truncate font-bold text-text-primary" title={isolate(name)}>
          <Name data-member-name="">{name}</Name>
        </div>
        <div className="truncate text-xs text-text-muted">
          <bdi>{userId}</bdi>
        </div>
        <div className="mt-2 flex min-w-0 items-center gap-1.5 text-xs text-text-secondary">
          <span className={`size-2 shrink-0 rounded-full ${dot}`} />
          <span>{label}</span>
          {info?.statusMsg && (
            <span className="truncate">
              — <bdi>{info.statusMsg}</bdi>
            </span>
          )}
        </div>
        <div className="mt-3 flex gap-2">
          <button
            type="button"
            disabled={busy}
            onClick={() => void message()}
            className="flex-1 rounded-sm bg-accent px-2 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:opacity-60"
            data-profile-message=""
          >
            {busy ? t('actions.opening') : t('actions.message')}
          </button>
          <button
            type="button"
            onClick={() => {
              copyText(userId);
              onClose();
            }}
            className="flex-1 rounded-sm bg-bg-active px-2 py-1.5 text-sm text-text-primary hover:bg-bg-hover"
          >
            {t('actions.copyId')}
          </button>
        </div>
        {error && <p className="mt-2 text-xs text-red">{error}</p>}
      </div>
    </div>
  );
}

/** The open profile card, if any. */
export function ProfileCardLayer() {
  const card = useProfileCardStore((s) => s.card);
  if (!card) return null;
  return <UserProfilePopover key={card.userId} {...card} onClose={() => useProfileCardStore.getState().close()} />;
}
