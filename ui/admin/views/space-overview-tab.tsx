// The space settings' overview: name, description, icon, channel count, invite, space id.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { saveSpaceSettings } from '../actions/save-space-settings';
import { uploadSpaceIcon } from '../actions/upload-space-icon';
import { spaceSaveWrites } from '../logic/room-save';
import { Avatar } from '@/shell/primitives/avatar';
import { useRoomStore } from '@/sync';
import type { RoomSummary } from '@/sync/types';
import { OverviewForm } from './overview-form';
import { mayEditSpace } from './room-reads';

const CLOSE_AFTER_SAVE_MS = 600;

interface Props {
  space: RoomSummary;
  spaceId: string;
  userId: string;
  close(): void;
}

export function SpaceOverviewTab({ space, spaceId, userId, close }: Props) {
  const { t } = useTranslation();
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

  useEffect(() => {
    setMayEdit(mayEditSpace(spaceId, userId));
  }, [spaceId, userId]);

  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

  const writes = spaceSaveWrites({ name, description, pendingIcon }, { name: space.name, topic: space.topic });
  const dirty = writes.length > 0;

  const save = async () => {
    if (!spaceId || !dirty) return;
    setSaving(true);
    setError(null);
    const saved = await saveSpaceSettings(spaceId, writes);
    setSaving(false);
    if (!saved.ok) {
      setError(saved.error);
      return;
    }
    setPendingIcon(null);
    setSuccess(t('settings.settingsSaved'));
    closeTimer.current = setTimeout(close, CLOSE_AFTER_SAVE_MS);
  };

  const chooseIcon = async (file: File | undefined) => {
    if (!file) return;
    if (!file.type.startsWith('image/')) {
      setError(t('errors.pleaseSelectImage'));
      return;
    }
    setError(null);
    setUploading(true);
    const uploaded = await uploadSpaceIcon(spaceId, file);
    setUploading(false);
    if (uploaded.ok) setPendingIcon(uploaded.value);
    else setError(uploaded.error);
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
