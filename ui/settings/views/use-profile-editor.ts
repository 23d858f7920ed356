// The editing of the own profile, shared by the settings' profile tab and the
// quick profile dialog: the display name and avatar as the server holds them
// and as edited, the avatar upload, and Save, which writes only what changed.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { saveProfile } from '../actions/save-profile';
import { uploadAvatar } from '../actions/upload-avatar';
import { avatarRefusal, canSave, isChanged, profileWrites } from '../logic/profile';
import { getClient, useAuthStore, useFollowedProfile } from '@/session';
import { mxcToThumbnailUrl } from '@/media';

export interface ProfileEditorOptions {
  /** How long the success text shows after a save. */
  successMs: number;
  /** Called when that time is up; without it the success text goes. */
  afterSuccess?(): void;
}

export function useProfileEditor({ successMs, afterSuccess }: ProfileEditorOptions) {
  const { t } = useTranslation();
  const userId = useAuthStore((s) => s.userId);
  const client = getClient();
  const user = userId ? client?.getUser(userId) : null;
  const homeserverUrl = client?.getHomeserverUrl() ?? '';
  // The profile as the session follows it; the client's record of the user until it is known.
  const followed = useFollowedProfile(userId);
  const server = followed
    ? { name: followed.displayName ?? '', avatar: followed.avatarMxc }
    : { name: user?.displayName ?? '', avatar: user?.avatarUrl || null };
  const fieldOf = (serverName: string) => serverName || userId || '';

  // What the server holds now, as far as the editor knows.
  const [current, setCurrent] = useState(() => server);
  const [name, setName] = useState(() => fieldOf(server.name));
  const [avatar, setAvatar] = useState<string | null>(() => server.avatar);
  const currentRef = useRef(current);
  currentRef.current = current;

  // A new profile from the server (changed on another device) becomes the
  // current one; a field the user has not edited shows it.
  useEffect(() => {
    if (!followed) return;
    const before = currentRef.current;
    const next = { name: followed.displayName ?? '', avatar: followed.avatarMxc };
    if (before.name === next.name && before.avatar === next.avatar) return;
    setCurrent(next);
    setName((field) => (field === fieldOf(before.name) ? fieldOf(next.name) : field));
    setAvatar((chosen) => (chosen === before.avatar ? next.avatar : chosen));
  }, [followed?.displayName, followed?.avatarMxc]);
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(true);
  const afterSuccessRef = useRef(afterSuccess);
  afterSuccessRef.current = afterSuccess;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (successTimer.current) clearTimeout(successTimer.current);
    };
  }, []);

  const draft = { name, avatar };

  const chooseFile = async (file: File | undefined) => {
    if (fileInput.current) fileInput.current.value = '';
    if (!file) return;
    const refusal = avatarRefusal(file);
    if (refusal) {
      setError(t(refusal));
      return;
    }
    setUploading(true);
    setError(null);
    const uploaded = await uploadAvatar(file);
    if (!live.current) return;
    if (uploaded.ok) setAvatar(uploaded.value);
    else setError(uploaded.error);
    setUploading(false);
  };

  const save = async () => {
    if (saving) return;
    setSaving(true);
    setError(null);
    setSuccess(null);
    const writes = profileWrites(draft, current);
    const result = await saveProfile(writes, { name: name.trim(), avatar }, (part) => {
      if (live.current) setCurrent((cur) => ({ ...cur, ...part }));
    });
    if (!live.current) return;
    setSaving(false);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setSuccess(t('settings.profileUpdated'));
    if (successTimer.current) clearTimeout(successTimer.current);
    successTimer.current = setTimeout(() => {
      if (!live.current) return;
      if (afterSuccessRef.current) afterSuccessRef.current();
      else setSuccess(null);
    }, successMs);
  };

  const removeAvatar = useCallback(() => setAvatar(null), []);

  return {
    userId,
    homeserverUrl,
    name,
    setName,
    avatar,
    removeAvatar,
    /** The avatar's thumbnail for the preview. */
    thumbnail: avatar ? mxcToThumbnailUrl(avatar, homeserverUrl, 160, 160) : null,
    changed: isChanged(draft, current),
    /** Save may be pressed: the name is not blank and nothing is being saved. */
    savable: !saving && canSave(draft),
    saving,
    uploading,
    error,
    setError,
    success,
    setSuccess,
    fileInput,
    chooseFile,
    save,
  };
}
