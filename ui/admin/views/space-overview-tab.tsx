// The space settings' overview: name, description, icon, channel count, invite, space id.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '@/shell/actions/action-result';
import { contentUriOf } from '../logic/errors';
import { spaceSaveWrites } from '../logic/room-save';
import { maySpaceEdit } from '../logic/rights';
import { powerLevelsOf, refusedStateEvent, writeState } from '../state-writes';
import { Avatar } from '@/shell/primitives/avatar';
import { getClient } from '@/session';
import { mxcToThumbnailUrl, uploadMedia } from '@/media';
import { useRoomStore } from '@/sync';
import type { RoomSummary } from '@/sync/types';
import { OverviewForm } from './overview-form';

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
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const homeserverUrl = client?.getHomeserverUrl() ?? '';

  useEffect(() => {
    setMayEdit(Boolean(client && userId && client.getRoom(spaceId)) && maySpaceEdit(powerLevelsOf(client, spaceId), userId));
  }, [client, spaceId, userId]);

  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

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

  return (
    <OverviewForm
      kind="space"
      id={spaceId}
      icon={
        pendingIcon ? (
          <Avatar name={space.name} mxcUrl={pendingIcon} size={64} />
        ) : (
          <Avatar name={space.name} url={space.avatarUrl} mxcUrl={space.mxcAvatarUrl} size={64} />
        )
      }
      mayEdit={mayEdit}
      uploading={uploading}
      onIconFile={(file) => void chooseIcon(file)}
      name={name}
      setName={setName}
      topic={description}
      setTopic={setDescription}
      dirty={dirty}
      saving={saving}
      onSave={() => void save()}
      afterSave={
        <div className="rounded-md bg-bg-secondary p-3 text-sm text-text-secondary" data-channel-count={channelCount}>
          {t('space.channelsInSpace', { count: channelCount })}
        </div>
      }
      error={error}
      success={success}
      setError={setError}
      setSuccess={setSuccess}
    />
  );
}
