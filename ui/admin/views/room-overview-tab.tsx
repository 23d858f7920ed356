// The room settings' overview: name, topic, icon, who can view, invite, room id.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '@/shell/actions/action-result';
import { contentUriOf } from '../logic/errors';
import { ACCESS_EVENT_TYPE, initialViewLevel, roomSaveWrites, VIEW_LEVELS } from '../logic/room-save';
import { NO_RIGHTS, roomRights } from '../logic/rights';
import { powerLevelsOf, refusedStateEvent, writeState } from '../state-writes';
import { OVERVIEW_LABEL, OverviewForm } from './overview-form';
import { Avatar } from '@/shell/primitives/avatar';
import { getClient } from '@/session';
import { getStateEvent, sendStateEvent } from '@/sync';
import { ThemedSelect } from '@/shell/primitives/themed-select';
import type { RoomSummary } from '@/sync/types';
import { uploadMedia } from '@/media';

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
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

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

  return (
    <OverviewForm
      kind="room"
      id={roomId}
      icon={<Avatar name={room.name} url={room.avatarUrl} mxcUrl={room.mxcAvatarUrl} size={64} />}
      mayEdit={rights.mayEdit}
      uploading={uploading}
      onIconFile={(file) => void uploadIcon(file)}
      name={name}
      setName={setName}
      topic={topic}
      setTopic={setTopic}
      dirty={dirty}
      saving={saving}
      onSave={() => void save()}
      beforeSave={
        hasViewLevel &&
        rights.maySetView && (
          <div data-view-level="">
            <span className={OVERVIEW_LABEL}>{t('settings.whoCanViewChannel')}</span>
            <p className="mb-2 text-xs text-text-muted">{t('settings.whoCanViewChannelDescription')}</p>
            <ThemedSelect
              value={String(viewLevel)}
              options={VIEW_LEVELS.map((l) => ({ value: String(l), label: t(VIEW_LABELS[l]) }))}
              onChange={(v) => setChosenLevel(Number(v))}
            />
          </div>
        )
      }
      error={error}
      success={success}
      setError={setError}
      setSuccess={setSuccess}
    />
  );
}
