// The profile tab: display name and avatar on the homeserver, and the own presence.
import { useTranslation } from 'react-i18next';
import { Avatar } from '@/shell/primitives/avatar';
import { usePresenceStore } from '@/sync';
import { Card, TabPage } from './forms';
import { useProfileEditor } from './use-profile-editor';

type PresenceId = 'online' | 'unavailable' | 'offline';

const PRESENCE_CHOICES: readonly { id: PresenceId; labelKey: string; color: string }[] = [
  { id: 'online', labelKey: 'actions.online', color: '#22c55e' },
  { id: 'unavailable', labelKey: 'actions.away', color: '#f97316' },
  // Do Not Disturb is the Matrix presence "offline".
  { id: 'offline', labelKey: 'status.doNotDisturb', color: '#ef4444' },
];

const SUCCESS_MS = 3000;

export function ProfileTab() {
  const { t } = useTranslation();
  const editor = useProfileEditor({ successMs: SUCCESS_MS });
  const { userId, homeserverUrl, name, setName, avatar, thumbnail, changed, saving, uploading, error, success, fileInput, chooseFile, save } = editor;
  const ownPresence = usePresenceStore((s) => (userId ? s.presenceByUser.get(userId)?.presence : undefined));

  const shownName = name || userId || '';

  return (
    <TabPage title={t('settings.myAccount')} description={t('settings.manageYourProfile')}>
      <section className="overflow-hidden rounded-lg bg-bg-secondary">
        <div className="h-24 bg-accent" />
        <div className="flex items-end gap-4 px-5 pb-5">
          <div className="relative -mt-10 rounded-full border-[5px] border-bg-secondary" data-profile-avatar={avatar ?? ''}>
            <Avatar name={name || '?'} url={thumbnail} mxcUrl={avatar} size={80} />
            {uploading && (
              <div className="absolute inset-0 flex items-center justify-center rounded-full bg-black/50">
                <div className="h-6 w-6 animate-spin rounded-full border-2 border-white border-t-transparent" />
              </div>
            )}
          </div>
          <div className="min-w-0 pb-1">
            <div className="truncate text-[18px] font-bold" dir="auto">
              {shownName}
            </div>
            <div className="truncate text-[14px] text-text-muted">{userId}</div>
          </div>
        </div>
      </section>

      <Card title={t('settings.profile')}>
        <div className="flex flex-col gap-4">
          <div className="flex gap-2">
            <input ref={fileInput} type="file" accept="image/*" hidden data-avatar-input="" onChange={(e) => void chooseFile(e.target.files?.[0])} />
            <button
              type="button"
              disabled={uploading}
              onClick={() => fileInput.current?.click()}
              className="rounded bg-accent px-3 py-1.5 text-[14px] text-white disabled:opacity-50"
            >
              {uploading ? t('settings.uploading') : t('settings.changeAvatar')}
            </button>
            {avatar && (
              <button
                type="button"
                disabled={uploading}
                onClick={editor.removeAvatar}
                className="rounded bg-bg-active px-3 py-1.5 text-[14px] text-text-primary disabled:opacity-50"
              >
                {t('settings.removeAvatar')}
              </button>
            )}
          </div>
          <label className="flex flex-col gap-1 text-[12px] font-bold uppercase text-text-muted">
            {t('settings.displayName')}
            <input
              name="displayName"
              dir="auto"
              value={name}
              onChange={(e) => setName(e.target.value)}
              className="rounded bg-bg-input px-3 py-2 text-[14px] font-normal normal-case text-text-primary"
            />
          </label>
          <label className="flex flex-col gap-1 text-[12px] font-bold uppercase text-text-muted">
            {t('settings.userId')}
            <input readOnly value={userId ?? ''} className="rounded bg-bg-input px-3 py-2 text-[14px] font-normal normal-case text-text-muted" />
          </label>
          <label className="flex flex-col gap-1 text-[12px] font-bold uppercase text-text-muted">
            {t('settings.homeserver')}
            <input readOnly value={homeserverUrl} className="rounded bg-bg-input px-3 py-2 text-[14px] font-normal normal-case text-text-muted" />
          </label>
          <div className="flex flex-col gap-1">
            <div className="text-[12px] font-bold uppercase text-text-muted">{t('settings.status')}</div>
            <div className="flex gap-2">
              {PRESENCE_CHOICES.map((choice) => (
                <button
                  key={choice.id}
                  type="button"
                  data-presence-choice={choice.id}
                  aria-pressed={ownPresence === choice.id}
                  onClick={() => {
                    if (userId) usePresenceStore.getState().setOwnPresence(userId, choice.id);
                  }}
                  className={`flex items-center gap-2 rounded-lg border-2 bg-bg-tertiary px-3 py-2 text-[14px] ${ownPresence === choice.id ? 'border-accent' : 'border-transparent'}`}
                >
                  <span className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: choice.color }} />
                  {t(choice.labelKey)}
                </button>
              ))}
            </div>
          </div>
          {error && (
            <div data-profile-error="" className="text-[14px] text-red">
              {error}
            </div>
          )}
          {success && (
            <div data-profile-success="" className="text-[14px] text-green">
              {success}
            </div>
          )}
          {changed && (
            <div>
              <button
                type="button"
                data-profile-save=""
                disabled={!editor.savable}
                onClick={() => void save()}
                className="rounded bg-green px-4 py-2 text-[14px] font-medium text-white disabled:opacity-50"
              >
                {saving ? t('settings.uploading') : t('settings.saveChanges')}
              </button>
            </div>
          )}
        </div>
      </Card>
    </TabPage>
  );
}
