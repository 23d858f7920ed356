// The create channel dialog: a text or voice channel, stand-alone or in the
// selected space (linked there, and placed into a section when one is
// chosen). A press that fails half-way keeps the new room; the next press
// only finishes its missing steps.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { NO_PROGRESS, type ChannelProgress, type ChannelType } from '../logic/create-room';
import { Emoji } from '@/shell/primitives/emoji';
import { DialogFooter, Modal } from '@/shell/primitives/modal';
import { EmojiPicker } from '@/composer';
import { ThemedSelect } from '@/shell/primitives/themed-select';
import { ToggleRow } from '@/settings';
import { useCategoryStore, useRoomStore } from '@/sync';
import { useUiStore } from '@/shell/stores/ui-store';
import { createChannel } from '../actions/create-channel';

const NO_CATEGORIES: readonly never[] = [];

export function CreateRoomModal() {
  const { t } = useTranslation();
  const closeModal = useUiStore((s) => s.closeModal);
  const spaceId = useRoomStore((s) => s.selectedSpaceId);
  const categories = useCategoryStore((s) => (spaceId ? s.categoriesBySpace[spaceId] : undefined)) ?? NO_CATEGORIES;
  const [channelType, setChannelType] = useState<ChannelType>('text');
  const [name, setName] = useState('');
  const [topic, setTopic] = useState('');
  const [section, setSection] = useState('');
  const [isPrivate, setPrivate] = useState(true);
  const [encrypted, setEncrypted] = useState(true);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const progress = useRef<ChannelProgress>(NO_PROGRESS);
  const nameField = useRef<HTMLInputElement>(null);
  const pickerWrap = useRef<HTMLSpanElement>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    nameField.current?.focus();
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    if (!pickerOpen) return;
    const onPress = (e: MouseEvent) => {
      if (pickerWrap.current && !pickerWrap.current.contains(e.target as Node)) setPickerOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [pickerOpen]);

  const create = async () => {
    if (!name.trim() || creating) return;
    setCreating(true);
    setError(null);
    const result = await createChannel({ name, topic, channelType, isPrivate, encrypted, spaceId }, section, progress);
    if (result.ok) closeModal();
    else if (live.current) setError(result.error);
    if (live.current) setCreating(false);
  };

  const typeText = t(channelType === 'voice' ? 'modals.voice' : 'modals.text');
  const privateDesc = isPrivate ? t('modals.privateChannelDesc1') : spaceId ? t('modals.privateChannelDesc2') : t('modals.privateChannelDesc3');
  const canCreate = !creating && name.trim() !== '';

  const typeCard = (type: ChannelType, glyph: ReactNode, label: string, desc: string) => (
    <button
      type="button"
      data-channel-type={type}
      aria-pressed={channelType === type}
      onClick={() => setChannelType(type)}
      className={`flex flex-1 items-center gap-3 rounded-md border-2 p-3 text-left ${
        channelType === type ? 'border-accent bg-accent/10' : 'border-transparent bg-bg-secondary hover:bg-bg-hover'
      }`}
    >
      <span className="flex size-8 items-center justify-center text-xl text-text-muted">{glyph}</span>
      <span className="min-w-0">
        <span className="block text-sm font-medium text-text-primary">{label}</span>
        <span className="block text-xs text-text-muted">{desc}</span>
      </span>
    </button>
  );

  const micIcon = (
    <svg viewBox="0 0 24 24" className="size-5" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5 11a7 7 0 0 0 14 0M12 18v3" strokeLinecap="round" />
    </svg>
  );

  return (
    <Modal title={t('modals.createChannel')} onClose={closeModal}>
      <div className="flex flex-col gap-4" data-dialog="createRoom">
        <div>
          <div className="mb-2 text-xs font-bold uppercase text-text-muted">{t('modals.channelType')}</div>
          <div className="flex gap-2">
            {typeCard('text', '#', t('modals.textChannel'), t('modals.sendMessagesAndFiles'))}
            {typeCard('voice', micIcon, t('modals.voiceChannel'), t('modals.voiceAndVideoChat'))}
          </div>
        </div>

        <label className="block">
          <span className="mb-2 block text-xs font-bold uppercase text-text-muted">{t('modals.channelName')}</span>
          <div className="relative flex items-center gap-2">
            <input
              ref={nameField}
              data-channel-name=""
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void create();
                }
              }}
              placeholder={channelType === 'voice' ? t('modals.generalVoice') : t('modals.newChannelPlaceholder')}
              className="w-full rounded-sm bg-bg-input px-3 py-2 text-sm text-text-primary outline-none focus:ring-2 focus:ring-accent"
            />
            <span ref={pickerWrap} className="contents">
              <button type="button" title={t('modals.addEmoji')} aria-label={t('modals.addEmoji')} onClick={() => setPickerOpen((o) => !o)}>
                <Emoji emoji="🙂" size={20} />
              </button>
              {pickerOpen && (
                <div className="absolute right-0 bottom-full z-50 mb-2">
                  <EmojiPicker
                    onSelect={(emoji) => {
                      setName((n) => n + emoji);
                      nameField.current?.focus();
                    }}
                    onClose={() => setPickerOpen(false)}
                  />
                </div>
              )}
            </span>
          </div>
        </label>

        {channelType === 'text' && (
          <label className="block">
            <span className="mb-2 block text-xs font-bold uppercase text-text-muted">{t('modals.topicOptional')}</span>
            <input
              data-channel-topic=""
              value={topic}
              onChange={(e) => setTopic(e.target.value)}
              placeholder={t('modals.whatIsChannelAbout')}
              className="w-full rounded-sm bg-bg-input px-3 py-2 text-sm text-text-primary outline-none focus:ring-2 focus:ring-accent"
            />
          </label>
        )}

        {spaceId && categories.length > 0 && (
          <div data-channel-section="">
            <div className="mb-2 text-xs font-bold uppercase text-text-muted">{t('modals.section')}</div>
            <ThemedSelect
              value={section}
              onChange={setSection}
              options={[{ value: '', label: t('modals.noneUncategorized') }, ...categories.map((c) => ({ value: c.id, label: c.name }))]}
            />
          </div>
        )}

        <div data-toggle="private">
          <ToggleRow label={t('modals.privateChannel')} description={privateDesc} checked={isPrivate} onChange={setPrivate} />
        </div>
        <div data-toggle="encryption">
          <ToggleRow
            label={t('modals.enableEncryption')}
            description={t('modals.enableEncryptionDesc')}
            checked={encrypted}
            onChange={setEncrypted}
          />
        </div>

        {error && (
          <div className="text-sm text-red" data-dialog-error="">
            {error}
          </div>
        )}

        <DialogFooter
          cancelText={t('modals.cancel')}
          onCancel={closeModal}
          action={{
            name: 'create',
            text: creating ? t('modals.creating') : t('modals.createChannelButton', { type: typeText }),
            onClick: () => void create(),
            disabled: !canCreate,
          }}
        />
      </div>
    </Modal>
  );
}
