// The room settings' overview: name, topic, icon, who can view, invite, room id.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { contentUriOf, errorMessage } from '../logic/errors';
import { ACCESS_EVENT_TYPE, initialViewLevel, roomSaveWrites, VIEW_LEVELS } from '../logic/room-save';
import { NO_RIGHTS, roomRights } from '../logic/rights';
import { powerLevelsOf, refusedStateEvent, writeState } from '../state-writes';
import { IdRow, InviteField, ResultLines } from './overview-parts';
import { Avatar, EmojiPicker, getClient, getStateEvent, sendStateEvent, ThemedSelect, type RoomSummary, uploadMedia } from '../seams';

const CLOSE_AFTER_SAVE_MS = 600;

const VIEW_LABELS: Readonly<Record<number, string>> = {
  0: 'modals.everyoneMember+',
  25: 'settings.moderatorAndAbove',
  50: 'settings.adminAndAbove',
  100: 'settings.ownerOnly',
};

interface Props {
  room: RoomSummary;
  roomId: string;
  userId: string;
  close(): void;
}

export function RoomOverviewTab({ room, roomId, userId, close }: Props) {
  const { t } = useTranslation();
  const client = getClient();
  const matrixRoom = client?.getRoom(roomId) ?? null;
  const rights = client && userId && matrixRoom ? roomRights(powerLevelsOf(client, roomId), userId, room) : NO_RIGHTS;
  const hasViewLevel = !room.isSpace && !room.isDm;
  const baseViewLevel =
    client && matrixRoom
      ? initialViewLevel(
          getStateEvent(client, roomId, 'm.room.join_rules')?.getContent(),
          getStateEvent(client, roomId, ACCESS_EVENT_TYPE)?.getContent(),
        )
      : 0;

  const [name, setName] = useState(room.name);
  const [topic, setTopic] = useState(room.topic ?? '');
  // Null until the user picks a level: the room's own level shows.
  const [chosenLevel, setChosenLevel] = useState<number | null>(null);
  const viewLevel = chosenLevel ?? baseViewLevel;
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);
  const pickerWrap = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

  useEffect(() => {
    if (!pickerOpen) return;
    const onPress = (e: MouseEvent) => {
      if (pickerWrap.current && !pickerWrap.current.contains(e.target as Node)) setPickerOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [pickerOpen]);

  const writes = roomSaveWrites({ name, topic, viewLevel }, { name: room.name, topic: room.topic, viewLevel: baseViewLevel, hasViewLevel });
  const dirty = writes.length > 0;

  const save = async () => {
    if (!client || !dirty) return;
    setSaving(true);
    setError(null);
    setSuccess(null);
    try {
      const refused = refusedStateEvent(
        client,
        roomId,
        writes.map((w) => w.type),
      );
      if (refused) {
        console.warn('Failed to update room: not allowed to send', refused);
        setError(t('errors.failedToSaveChanges'));
        return;
      }
      await writeState(client, roomId, writes);
      setSuccess(t('settings.settingsSaved'));
      closeTimer.current = setTimeout(close, CLOSE_AFTER_SAVE_MS);
    } catch (err) {
      console.error('Failed to update room:', err);
      setError(errorMessage(err) ?? t('errors.failedToSaveChanges'));
    } finally {
      setSaving(false);
    }
  };

  const uploadIcon = async (file: File | undefined) => {
    if (chooser.current) chooser.current.value = '';
    if (!client || !file) return;
    setError(null);
    if (refusedStateEvent(client, roomId, ['m.room.avatar'])) {
      console.warn('Failed to upload avatar: not allowed to change the icon');
      setError(t('errors.failedToUploadAvatar'));
      return;
    }
    setUploading(true);
    try {
      const url = contentUriOf(await uploadMedia(client, file, { type: file.type }));
      if (!url) throw new Error(t('errors.failedToUploadAvatar'));
      await sendStateEvent(client, roomId, 'm.room.avatar', { url });
    } catch (err) {
      console.error('Failed to upload avatar:', err);
      setError(errorMessage(err) ?? t('errors.failedToUploadAvatar'));
    } finally {
      setUploading(false);
    }
  };

  const field = 'w-full rounded-sm bg-bg-tertiary px-3 py-2 text-sm text-text-primary disabled:opacity-60';
  const label = 'mb-1 block text-xs font-semibold text-text-muted uppercase';

  return (
    <div className="space-y-4" data-room-overview={roomId}>
      <div className="flex items-center gap-4">
        <div className="relative">
          <Avatar name={room.name} url={room.avatarUrl} mxcUrl={room.mxcAvatarUrl} size={64} />
          {uploading && (
            <span className="absolute inset-0 flex items-center justify-center rounded-full bg-black/50">
              <span className="size-5 animate-spin rounded-full border-2 border-white border-t-transparent" />
            </span>
          )}
        </div>
        {rights.mayEdit && (
          <>
            <button
              type="button"
              disabled={uploading}
              onClick={() => chooser.current?.click()}
              className="rounded-sm bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary hover:bg-bg-active disabled:opacity-50"
              data-change-icon=""
            >
              {t('settings.changeIcon')}
            </button>
            <input
              ref={chooser}
              type="file"
              accept="image/*"
              className="hidden"
              onChange={(e) => void uploadIcon(e.target.files?.[0])}
              data-icon-file=""
            />
          </>
        )}
      </div>

      <div>
        <label className={label} htmlFor={`room-name-${roomId}`}>
          {t('modals.channelName')}
        </label>
        <div className="relative flex gap-2" ref={pickerWrap}>
          <input
            id={`room-name-${roomId}`}
            ref={nameInput}
            value={name}
            disabled={!rights.mayEdit}
            onChange={(e) => setName(e.target.value)}
            className={field}
            data-room-settings-name=""
          />
          {rights.mayEdit && (
            <button
              type="button"
              title={t('modals.addEmoji')}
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
        <label className={label} htmlFor={`room-topic-${roomId}`}>
          {t('modals.topic')}
        </label>
        <textarea
          id={`room-topic-${roomId}`}
          rows={2}
          value={topic}
          disabled={!rights.mayEdit}
          onChange={(e) => setTopic(e.target.value)}
          placeholder={t('modals.channelTopicPlaceholder')}
          className={`${field} resize-none`}
          data-room-settings-topic=""
        />
      </div>

      {hasViewLevel && rights.maySetView && (
        <div data-view-level="">
          <span className={label}>{t('settings.whoCanViewChannel')}</span>
          <p className="mb-2 text-xs text-text-muted">{t('settings.whoCanViewChannelDescription')}</p>
          <ThemedSelect
            value={String(viewLevel)}
            options={VIEW_LEVELS.map((l) => ({ value: String(l), label: t(VIEW_LABELS[l]) }))}
            onChange={(v) => setChosenLevel(Number(v))}
          />
        </div>
      )}

      {rights.mayEdit && dirty && (
        <button
          type="button"
          disabled={saving}
          onClick={() => void save()}
          className="rounded-sm bg-accent px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
          data-room-save=""
        >
          {saving ? t('settings.saving') : t('settings.saveChanges')}
        </button>
      )}

      <InviteField
        roomId={roomId}
        inputId={`room-invite-${roomId}`}
        labelText={t('settings.inviteUser')}
        buttonText={t('modals.invite')}
        busyText="..."
        setError={setError}
        setSuccess={setSuccess}
      />

      <IdRow id={roomId} labelText={t('settings.roomId')} copyText={t('settings.copyRoomId')} />

      <ResultLines error={error} success={success} />
    </div>
  );
}
