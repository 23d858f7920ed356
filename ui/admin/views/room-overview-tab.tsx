// The room settings' overview: name, topic, icon, who can view, invite, room id.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { saveRoomSettings } from '../actions/save-room-settings';
import { setRoomIcon } from '../actions/set-room-icon';
import { roomSaveWrites, VIEW_LEVELS } from '../logic/room-save';
import { Avatar } from '@/shell/primitives/avatar';
import { ThemedSelect } from '@/shell/primitives/themed-select';
import type { RoomSummary } from '@/sync/types';
import { OVERVIEW_LABEL, OverviewForm } from './overview-form';
import { roomOverviewState } from './room-reads';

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
  const { rights, baseViewLevel } = roomOverviewState(room, roomId, userId);
  const hasViewLevel = !room.isSpace && !room.isDm;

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
    if (!dirty) return;
    setSaving(true);
    setError(null);
    setSuccess(null);
    const saved = await saveRoomSettings(roomId, writes);
    setSaving(false);
    if (!saved.ok) {
      setError(saved.error);
      return;
    }
    setSuccess(t('settings.settingsSaved'));
    closeTimer.current = setTimeout(close, CLOSE_AFTER_SAVE_MS);
  };

  const uploadIcon = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    setUploading(true);
    const set = await setRoomIcon(roomId, file);
    setUploading(false);
    if (!set.ok) setError(set.error);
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
