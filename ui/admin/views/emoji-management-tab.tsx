// The custom emoji of a room's (or space's) own pack: the list, and for users
// with the right, adding and deleting.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { addRoomEmoji } from '../actions/add-room-emoji';
import { deleteRoomEmoji } from '../actions/delete-room-emoji';
import { normaliseShortcode, shortcodeFromFileName, stripShortcode } from '../logic/emoji-pack-edit';
import { mayManageRoomEmoji } from './room-reads';
import { useAuthStore } from '@/session';
import { useEmojiPackStore } from '@/sync';
import { useMxcThumbnail } from '@/media';
import type { CustomEmoji } from '@/sync/types';

const SUCCESS_MS = 3000;
const NO_EMOJI: readonly CustomEmoji[] = [];

export function EmojiPreview({ emoji }: { emoji: CustomEmoji }) {
  const { src } = useMxcThumbnail(emoji.url, 48, 48);
  return src ? (
    <img src={src} alt={`:${emoji.shortcode}:`} className="size-10 object-contain" />
  ) : (
    <span className="size-10 rounded-sm bg-bg-tertiary" aria-label={`:${emoji.shortcode}:`} />
  );
}

export function EmojiManagementTab({ roomId }: { roomId: string }) {
  const { t } = useTranslation();
  const userId = useAuthStore((s) => s.userId);
  const loadRoomEmojis = useEmojiPackStore((s) => s.loadRoomEmojis);
  const emojis = useEmojiPackStore((s) => s.roomPacks[roomId]?.get('')?.emojis ?? NO_EMOJI);
  const [mayManage, setMayManage] = useState(false);
  const [file, setFile] = useState<File | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [shortcode, setShortcode] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const previewRef = useRef<string | null>(null);
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    loadRoomEmojis(roomId);
    setMayManage(mayManageRoomEmoji(roomId, userId));
  }, [roomId, userId, loadRoomEmojis]);

  const showPreview = (url: string | null) => {
    if (previewRef.current) URL.revokeObjectURL(previewRef.current);
    previewRef.current = url;
    setPreview(url);
  };

  useEffect(
    () => () => {
      if (previewRef.current) URL.revokeObjectURL(previewRef.current);
      if (successTimer.current) clearTimeout(successTimer.current);
    },
    [],
  );

  const choose = (chosen: File | undefined) => {
    if (chooser.current) chooser.current.value = '';
    if (!chosen) return;
    if (!chosen.type.startsWith('image/')) {
      setError(t('errors.pleaseSelectImage'));
      return;
    }
    setFile(chosen);
    showPreview(URL.createObjectURL(chosen));
    setError(null);
    if (shortcode === '') setShortcode(shortcodeFromFileName(chosen.name));
  };

  const add = async () => {
    if (!file || uploading) return;
    const code = normaliseShortcode(shortcode);
    if (!code) {
      setError(t('errors.shortcodeInvalid'));
      return;
    }
    setError(null);
    setSuccess(null);
    setUploading(true);
    const result = await addRoomEmoji(roomId, code, file);
    setUploading(false);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setSuccess(t('modals.emojiAdded', { shortcode: code }));
    setFile(null);
    setShortcode('');
    showPreview(null);
    if (successTimer.current) clearTimeout(successTimer.current);
    successTimer.current = setTimeout(() => setSuccess(null), SUCCESS_MS);
  };

  const remove = async (code: string) => {
    setError(null);
    const result = await deleteRoomEmoji(roomId, code);
    if (!result.ok) setError(result.error);
  };

  return (
    <div className="space-y-4" data-emoji-tab={roomId}>
      <p className="text-sm text-text-muted">{t('modals.customEmojisDescription')}</p>
      {mayManage && (
        <div className="space-y-2 rounded-md bg-bg-secondary p-3" data-emoji-add="">
          <h3 className="text-sm font-semibold text-text-primary">{t('modals.addEmoji')}</h3>
          <div className="flex items-end gap-3">
            <button
              type="button"
              onClick={() => chooser.current?.click()}
              className="flex size-16 shrink-0 items-center justify-center rounded-md border-2 border-dashed border-bg-active text-text-muted hover:border-accent"
              data-emoji-choose=""
            >
              {preview ? <img src={preview} alt="Preview" className="size-12 object-contain" /> : '+'}
            </button>
            <input ref={chooser} type="file" accept="image/*" className="hidden" onChange={(e) => choose(e.target.files?.[0])} data-emoji-file="" />
            <label className="min-w-0 flex-1 text-xs text-text-muted">
              Shortcode
              <input
                value={shortcode}
                onChange={(e) => setShortcode(stripShortcode(e.target.value))}
                placeholder="emoji_name"
                className="mt-1 w-full rounded-sm bg-bg-tertiary px-2 py-1.5 text-sm text-text-primary"
                data-emoji-shortcode=""
              />
            </label>
            <button
              type="button"
              disabled={uploading || !file || shortcode.trim() === ''}
              onClick={() => void add()}
              className="rounded-sm bg-accent px-3 py-1.5 text-sm text-white disabled:opacity-50"
              data-emoji-add-button=""
            >
              {uploading ? t('common.uploading') : t('common.add')}
            </button>
          </div>
        </div>
      )}
      <h3 className="text-sm font-semibold text-text-primary">{`Emojis (${emojis.length})`}</h3>
      {emojis.length === 0 ? (
        <p className="text-sm text-text-muted" data-emoji-empty="">
          No custom emojis yet.
        </p>
      ) : (
        <ul className="grid grid-cols-1 gap-2 sm:grid-cols-2">
          {emojis.map((emoji) => (
            <li key={emoji.shortcode} className="flex items-center gap-3 rounded-sm bg-bg-secondary p-2" data-custom-emoji={emoji.shortcode}>
              <EmojiPreview emoji={emoji} />
              <span className="min-w-0 flex-1 truncate text-sm text-text-primary">{`:${emoji.shortcode}:`}</span>
              {mayManage && (
                <button
                  type="button"
                  title={t('modals.deleteEmoji')}
                  aria-label={t('modals.deleteEmoji')}
                  onClick={() => void remove(emoji.shortcode)}
                  className="text-text-muted hover:text-red"
                  data-emoji-delete={emoji.shortcode}
                >
                  <svg viewBox="0 0 20 20" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.75}>
                    <path d="M4 6h12M8 6V4h4v2M6 6l1 10h6l1-10" strokeLinecap="round" strokeLinejoin="round" />
                  </svg>
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {error && (
        <p className="text-sm text-red" data-emoji-error="">
          {error}
        </p>
      )}
      {success && (
        <p className="text-sm text-green" data-emoji-success="">
          {success}
        </p>
      )}
    </div>
  );
}
