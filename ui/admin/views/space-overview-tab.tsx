// The space settings' overview: name, description, icon, channel count, invite, space id.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { contentUriOf, errorMessage } from '../logic/errors';
import { spaceSaveWrites } from '../logic/room-save';
import { maySpaceEdit } from '../logic/rights';
import { powerLevelsOf, refusedStateEvent, writeState } from '../state-writes';
import { Avatar, EmojiPicker, getClient, mxcToThumbnailUrl, useRoomStore, type RoomSummary, uploadMedia } from '../seams';
import { IdRow, InviteField, ResultLines } from './overview-parts';

const CLOSE_AFTER_SAVE_MS = 600;

interface Props {
  space: RoomSummary;
  spaceId: string;
  userId: string;
  close(): void;
}

export function SpaceOverviewTab({ space, spaceId, userId, close }: Props) {
  const { t } = useTranslation();
  const client = getClient();
  const updateRoom = useRoomStore((s) => s.updateRoom);
  const channelCount = useRoomStore((s) => {
    let n = 0;
    for (const r of s.rooms.values()) if (r.parentSpaceId === spaceId && !r.isSpace) n++;
    return n;
  });
  const [mayEdit, setMayEdit] = useState(false);
  const [name, setName] = useState(space.name);
  const [description, setDescription] = useState(space.topic ?? '');
  const [pendingIcon, setPendingIcon] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);
  const pickerWrap = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const homeserverUrl = client?.getHomeserverUrl() ?? '';

  useEffect(() => {
    setMayEdit(Boolean(client && userId && client.getRoom(spaceId)) && maySpaceEdit(powerLevelsOf(client, spaceId), userId));
  }, [client, spaceId, userId]);

  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

  useEffect(() => {
    if (!pickerOpen) return;
    const onPress = (e: MouseEvent) => {
      if (pickerWrap.current && !pickerWrap.current.contains(e.target as Node)) setPickerOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [pickerOpen]);

  const writes = spaceSaveWrites({ name, description, pendingIcon }, { name: space.name, topic: space.topic });
  const dirty = writes.length > 0;

  const save = async () => {
    if (!client || !spaceId || !dirty) return;
    setSaving(true);
    setError(null);
    try {
      const refused = refusedStateEvent(
        client,
        spaceId,
        writes.map((w) => w.type),
      );
      if (refused) {
        console.warn('Failed to update space: not allowed to send', refused);
        setError(t('errors.failedToSaveChanges'));
        return;
      }
      for (const w of writes) {
        await writeState(client, spaceId, [w]);
        if (w.type === 'm.room.name') updateRoom(spaceId, { name: w.content.name as string });
        else if (w.type === 'm.room.topic') updateRoom(spaceId, { topic: w.content.topic as string });
        else if (w.type === 'm.room.avatar') {
          const url = w.content.url as string;
          updateRoom(spaceId, { avatarUrl: mxcToThumbnailUrl(url, homeserverUrl), mxcAvatarUrl: url });
        }
      }
      setPendingIcon(null);
      setSuccess(t('settings.settingsSaved'));
      closeTimer.current = setTimeout(close, CLOSE_AFTER_SAVE_MS);
    } catch (err) {
      console.error('Failed to update space:', err);
      setError(errorMessage(err) ?? t('errors.failedToSaveChanges'));
    } finally {
      setSaving(false);
    }
  };

  const chooseIcon = async (file: File | undefined) => {
    if (chooser.current) chooser.current.value = '';
    if (!client || !file) return;
    if (!file.type.startsWith('image/')) {
      setError(t('errors.pleaseSelectImage'));
      return;
    }
    setError(null);
    // Nothing is uploaded for an icon the space will not let the user set.
    if (refusedStateEvent(client, spaceId, ['m.room.avatar'])) {
      console.warn('Failed to upload avatar: not allowed to change the icon');
      setError(t('errors.failedToUploadAvatar'));
      return;
    }
    setUploading(true);
    try {
      const url = contentUriOf(await uploadMedia(client, file, { type: file.type }));
      if (!url) throw new Error(t('errors.failedToUploadAvatar'));
      setPendingIcon(url);
    } catch (err) {
      console.error('Failed to upload avatar:', err);
      setError(t('errors.failedToUploadAvatar'));
    } finally {
      setUploading(false);
    }
  };

  const field = 'w-full rounded-sm bg-bg-tertiary px-3 py-2 text-sm text-text-primary disabled:opacity-60';
  const label = 'mb-1 block text-xs font-semibold text-text-muted uppercase';

  return (
    <div className="space-y-4" data-space-overview={spaceId}>
      <div className="flex items-center gap-4">
        <div className="relative">
          {pendingIcon ? (
            <Avatar name={space.name} mxcUrl={pendingIcon} size={64} />
          ) : (
            <Avatar name={space.name} url={space.avatarUrl} mxcUrl={space.mxcAvatarUrl} size={64} />
          )}
          {uploading && (
            <span className="absolute inset-0 flex items-center justify-center rounded-full bg-black/50">
              <span className="size-5 animate-spin rounded-full border-2 border-white border-t-transparent" />
            </span>
          )}
        </div>
        {mayEdit && (
          <>
            <button
              type="button"
              disabled={uploading}
              onClick={() => chooser.current?.click()}
              className="rounded-sm bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary hover:bg-bg-active disabled:opacity-50"
              data-change-icon=""
            >
              {t('modals.changeIcon')}
            </button>
            <input
              ref={chooser}
              type="file"
              accept="image/*"
              className="hidden"
              onChange={(e) => void chooseIcon(e.target.files?.[0])}
              data-icon-file=""
            />
          </>
        )}
      </div>

      <div>
        <label className={label} htmlFor={`space-name-${spaceId}`}>
          {t('space.name')}
        </label>
        <div className="relative flex gap-2" ref={pickerWrap}>
          <input
            id={`space-name-${spaceId}`}
            ref={nameInput}
            value={name}
            disabled={!mayEdit}
            onChange={(e) => setName(e.target.value)}
            className={field}
            data-space-name=""
          />
          {mayEdit && (
            <button
              type="button"
              title={t('space.addEmoji')}
              onClick={() => setPickerOpen((o) => !o)}
              className="rounded-sm bg-bg-tertiary px-2 text-text-muted hover:text-text-primary"
            >
              {'\u{1F600}'}
            </button>
          )}
          {pickerOpen && (
            <div className="absolute right-0 bottom-full z-10 mb-2">
              <EmojiPicker
                roomId={null}
                onSelect={(emoji) => {
                  setName((n) => n + emoji);
                  setPickerOpen(false);
                  nameInput.current?.focus();
                }}
                onClose={() => setPickerOpen(false)}
              />
            </div>
          )}
        </div>
      </div>

      <div>
        <label className={label} htmlFor={`space-description-${spaceId}`}>
          {t('space.description')}
        </label>
        <textarea
          id={`space-description-${spaceId}`}
          rows={2}
          value={description}
          disabled={!mayEdit}
          onChange={(e) => setDescription(e.target.value)}
          placeholder={t('space.aboutPlaceholder')}
          className={`${field} resize-none`}
          data-space-description=""
        />
      </div>

      {mayEdit && dirty && (
        <button
          type="button"
          disabled={saving}
          onClick={() => void save()}
          className="rounded-sm bg-accent px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
          data-space-save=""
        >
          {saving ? t('space.saving') : t('space.saveChanges')}
        </button>
      )}

      <div className="rounded-md bg-bg-secondary p-3 text-sm text-text-secondary" data-channel-count={channelCount}>
        {t('space.channelsInSpace', { count: channelCount })}
      </div>

      <InviteField
        roomId={spaceId}
        inputId={`space-invite-${spaceId}`}
        labelText={t('space.invite')}
        buttonText={t('space.invite')}
        busyText={t('modals.inviting')}
        setError={setError}
        setSuccess={setSuccess}
      />

      <IdRow id={spaceId} labelText={t('space.spaceId')} copyText={t('space.copySpaceId')} />

      <ResultLines error={error} success={success} />
    </div>
  );
}
