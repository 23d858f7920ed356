// The overview form that room and space settings share: the icon with its
// chooser, the name with an emoji picker, the topic (a space's description),
// Save while something changed, the invite field, the id and the result
// lines. The tabs keep what they edit and how they save it; a room adds its
// view level before Save, a space its channel count after it.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { EmojiPicker } from '@/composer';
import { Emoji } from '@/shell/primitives/emoji';
import { IdRow, InviteField, ResultLines } from './overview-parts';

export const OVERVIEW_FIELD = 'w-full rounded-sm bg-bg-tertiary px-3 py-2 text-sm text-text-primary disabled:opacity-60';
export const OVERVIEW_LABEL = 'mb-1 block text-xs font-semibold text-text-muted uppercase';

/** The element names and text keys of each kind of overview. */
const KINDS = {
  room: {
    overview: 'data-room-overview',
    nameId: 'room-name',
    nameData: 'data-room-settings-name',
    topicId: 'room-topic',
    topicData: 'data-room-settings-topic',
    saveData: 'data-room-save',
    inviteId: 'room-invite',
    changeIcon: 'settings.changeIcon',
    nameLabel: 'modals.channelName',
    addEmoji: 'modals.addEmoji',
    topicLabel: 'modals.topic',
    topicPlaceholder: 'modals.channelTopicPlaceholder',
    saving: 'settings.saving',
    save: 'settings.saveChanges',
    inviteLabel: 'settings.inviteUser',
    inviteButton: 'modals.invite',
    inviting: null,
    idLabel: 'settings.roomId',
    copyId: 'settings.copyRoomId',
  },
  space: {
    overview: 'data-space-overview',
    nameId: 'space-name',
    nameData: 'data-space-name',
    topicId: 'space-description',
    topicData: 'data-space-description',
    saveData: 'data-space-save',
    inviteId: 'space-invite',
    changeIcon: 'modals.changeIcon',
    nameLabel: 'space.name',
    addEmoji: 'space.addEmoji',
    topicLabel: 'space.description',
    topicPlaceholder: 'space.aboutPlaceholder',
    saving: 'space.saving',
    save: 'space.saveChanges',
    inviteLabel: 'space.invite',
    inviteButton: 'space.invite',
    inviting: 'modals.inviting',
    idLabel: 'space.spaceId',
    copyId: 'space.copySpaceId',
  },
} as const;

interface OverviewFormProps {
  kind: keyof typeof KINDS;
  id: string;
  /** The icon as it shows now. */
  icon: ReactNode;
  mayEdit: boolean;
  uploading: boolean;
  onIconFile(file: File | undefined): void;
  name: string;
  setName(change: (name: string) => string): void;
  topic: string;
  setTopic(topic: string): void;
  /** Something changed: Save shows. */
  dirty: boolean;
  saving: boolean;
  onSave(): void;
  beforeSave?: ReactNode;
  afterSave?: ReactNode;
  error: string | null;
  success: string | null;
  setError(text: string | null): void;
  setSuccess(text: string | null): void;
}

export function OverviewForm(props: OverviewFormProps) {
  const { kind, id, icon, mayEdit, uploading, onIconFile, name, setName, topic, setTopic, dirty, saving, onSave, error, success } = props;
  const { t } = useTranslation();
  const k = KINDS[kind];
  const [pickerOpen, setPickerOpen] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);
  const pickerWrap = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!pickerOpen) return;
    const onPress = (e: MouseEvent) => {
      if (pickerWrap.current && !pickerWrap.current.contains(e.target as Node)) setPickerOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [pickerOpen]);

  return (
    <div className="space-y-4" {...{ [k.overview]: id }}>
      <div className="flex items-center gap-4">
        <div className="relative">
          {icon}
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
              {t(k.changeIcon)}
            </button>
            <input
              ref={chooser}
              type="file"
              accept="image/*"
              className="hidden"
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = '';
                onIconFile(file);
              }}
              data-icon-file=""
            />
          </>
        )}
      </div>

      <div>
        <label className={OVERVIEW_LABEL} htmlFor={`${k.nameId}-${id}`}>
          {t(k.nameLabel)}
        </label>
        <div className="relative flex gap-2" ref={pickerWrap}>
          <input
            id={`${k.nameId}-${id}`}
            ref={nameInput}
            value={name}
            disabled={!mayEdit}
            onChange={(e) => {
              const value = e.target.value;
              setName(() => value);
            }}
            className={OVERVIEW_FIELD}
            {...{ [k.nameData]: '' }}
          />
          {mayEdit && (
            <button
              type="button"
              title={t(k.addEmoji)}
              onClick={() => setPickerOpen((o) => !o)}
              className="rounded-sm bg-bg-tertiary px-2 text-text-muted hover:text-text-primary"
            >
              <Emoji emoji={'\u{1F600}'} size={18} />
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
        <label className={OVERVIEW_LABEL} htmlFor={`${k.topicId}-${id}`}>
          {t(k.topicLabel)}
        </label>
        <textarea
          id={`${k.topicId}-${id}`}
          rows={2}
          value={topic}
          disabled={!mayEdit}
          onChange={(e) => setTopic(e.target.value)}
          placeholder={t(k.topicPlaceholder)}
          className={`${OVERVIEW_FIELD} resize-none`}
          {...{ [k.topicData]: '' }}
        />
      </div>

      {props.beforeSave}

      {mayEdit && dirty && (
        <button
          type="button"
          disabled={saving}
          onClick={onSave}
          className="rounded-sm bg-accent px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
          {...{ [k.saveData]: '' }}
        >
          {saving ? t(k.saving) : t(k.save)}
        </button>
      )}

      {props.afterSave}

      <InviteField
        roomId={id}
        inputId={`${k.inviteId}-${id}`}
        labelText={t(k.inviteLabel)}
        buttonText={t(k.inviteButton)}
        busyText={k.inviting ? t(k.inviting) : '...'}
        setError={props.setError}
        setSuccess={props.setSuccess}
      />

      <IdRow id={id} labelText={t(k.idLabel)} copyText={t(k.copyId)} />

      <ResultLines error={error} success={success} />
    </div>
  );
}
