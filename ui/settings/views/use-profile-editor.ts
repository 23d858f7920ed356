// The editing of the own profile, shared by the settings' profile tab and the
// quick profile dialog: the display name and avatar as the server holds them
// and as edited, the avatar upload, and Save, which writes only what changed.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '@/shell/actions/action-result';
import { avatarRefusal, canSave, isChanged, profileWrites } from '../logic/profile';
import { getClient, useAuthStore } from '@/session';
import { mxcToThumbnailUrl, uploadMedia } from '@/media';

function contentUriOf(answer: unknown): string | null {
  if (typeof answer === 'string') return answer;
  const uri = (answer as { content_uri?: unknown } | null)?.content_uri;
  return typeof uri === 'string' ? uri : null;
}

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

  // What the server holds now, as far as the editor knows.
  const [current, setCurrent] = useState(() => ({ name: user?.displayName ?? '', avatar: user?.avatarUrl || null }));
  const [name, setName] = useState(() => user?.displayName ?? userId ?? '');
  const [avatar, setAvatar] = useState<string | null>(() => user?.avatarUrl || null);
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
    const c = getClient();
    if (!c) return;
    setUploading(true);
    setError(null);
    try {
      const uri = contentUriOf(await uploadMedia(c, file, { type: file.type }));
      if (!uri) throw new Error('no content URI in the upload answer');
      if (live.current) setAvatar(uri);
    } catch (err) {
      console.error('Failed to upload avatar:', err);
      if (live.current) setError(t('errors.failedToUploadAvatar'));
    } finally {
      if (live.current) setUploading(false);
    }
  };

  const save = async () => {
    const c = getClient();
    if (!c || saving) return;
    setSaving(true);
    setError(null);
    setSuccess(null);
    const writes = profileWrites(draft, current);
    const trimmed = name.trim();
    try {
      if (writes.name !== undefined) {
        await c.setDisplayName(writes.name);
        if (live.current) setCurrent((cur) => ({ ...cur, name: trimmed }));
      }
      if (writes.avatar !== undefined) {
        await c.setAvatarUrl(writes.avatar ?? '');
        if (live.current) setCurrent((cur) => ({ ...cur, avatar: writes.avatar ?? null }));
      }
      useAuthStore.getState().setProfile(trimmed, avatar ? mxcToThumbnailUrl(avatar, c.getHomeserverUrl()) : null);
      if (!live.current) return;
      setSuccess(t('settings.profileUpdated'));
      if (successTimer.current) clearTimeout(successTimer.current);
      successTimer.current = setTimeout(() => {
        if (!live.current) return;
        if (afterSuccessRef.current) afterSuccessRef.current();
        else setSuccess(null);
      }, successMs);
    } catch (err) {
      console.error('Failed to update profile:', err);
      if (live.current) setError(errorMessage(err) ?? t('errors.failedToSaveProfile'));
    } finally {
      if (live.current) setSaving(false);
    }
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
