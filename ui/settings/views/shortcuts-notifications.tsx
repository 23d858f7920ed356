// The keyboard shortcuts for reference, and the notification settings.
import { Fragment, useReducer } from 'react';
import { useTranslation } from 'react-i18next';
import { Emoji } from '@/shell/primitives/emoji';
import { usePlatform } from '@/shell/platform/platform';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { shortcutList } from '../logic/shortcuts';
import { playNotificationSound } from '@/sync';
import { Card, Divider, TabPage, ToggleRow } from './forms';

export function KeyboardShortcutsTab() {
  const { t } = useTranslation();
  const platform = usePlatform();
  const rows = shortcutList(platform, t('settings.ctrlKey'));
  return (
    <TabPage title={t('settings.keyboardShortcuts')} description={t('settings.keyboardShortcutsDesc')}>
      <Card>
        {rows.map((row, i) => (
          <Fragment key={row.labelKey}>
            {i > 0 && <Divider />}
            <div className="flex items-center justify-between" data-shortcut={row.labelKey}>
              <span className="text-[14px]">{t(row.labelKey)}</span>
              <span className="flex items-center gap-1">
                {row.keys.map((key, k) => (
                  <Fragment key={k}>
                    {k > 0 && <span className="text-text-muted">+</span>}
                    <kbd className="rounded border border-bg-active bg-bg-tertiary px-2 py-0.5 text-[12px] font-semibold">{key}</kbd>
                  </Fragment>
                ))}
              </span>
            </div>
          </Fragment>
        ))}
      </Card>
    </TabPage>
  );
}

type Permission = NotificationPermission | 'unavailable';

function notificationPermission(): Permission {
  try {
    return typeof Notification === 'undefined' ? 'unavailable' : Notification.permission;
  } catch {
    return 'unavailable';
  }
}

export function NotificationsTab() {
  const { t } = useTranslation();
  const s = useSettingsStore();
  // The permission is read at each drawing; a request's answer redraws.
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const permission = notificationPermission();

  const askPermission = async () => {
    try {
      const answer = await Notification.requestPermission();
      if (answer === 'granted') useSettingsStore.getState().setEnableNotifications(true);
    } catch (err) {
      console.warn('Notification permission request failed:', err);
    }
    redraw();
  };

  const testLabel = t('settings.testSound') || 'Test';
  return (
    <TabPage title={t('settings.notifications')} description="Configure how and when Vexlorin notifies you about new messages.">
      {permission === 'denied' && (
        <div data-permission-box="denied" className="flex gap-3 rounded-lg border border-red bg-red/10 p-4">
          <svg
            width={20}
            height={20}
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            strokeWidth={2}
            className="shrink-0 text-red"
            aria-hidden="true"
          >
            <circle cx="12" cy="12" r="10" />
            <path d="m4.9 4.9 14.2 14.2" />
          </svg>
          <div>
            <div className="text-[14px] font-medium">{t('settings.notificationsBlocked')}</div>
            <p className="text-[13px] text-text-muted">
              Browser notifications are blocked. Please enable them in your browser settings to receive desktop notifications.
            </p>
          </div>
        </div>
      )}
      {permission === 'default' && (
        <div data-permission-box="default" className="flex items-center justify-between gap-3 rounded-lg border border-yellow bg-yellow/10 p-4">
          <div>
            <div className="text-[14px] font-medium">Enable desktop notifications</div>
            <p className="text-[13px] text-text-muted">Grant permission to receive notifications when someone messages you.</p>
          </div>
          <button type="button" onClick={() => void askPermission()} className="rounded bg-yellow px-3 py-1.5 text-[14px] font-medium text-black">
            Enable
          </button>
        </div>
      )}
      <Card title="Desktop Notifications">
        <ToggleRow
          label={t('settings.enableNotifications')}
          description={t('settings.desktopNotificationsDesc')}
          checked={s.enableNotifications}
          onChange={s.setEnableNotifications}
        />
        <Divider />
        <ToggleRow
          label={t('settings.notificationSounds')}
          description={t('settings.notificationSoundDesc')}
          checked={s.enableNotificationSounds}
          onChange={s.setEnableNotificationSounds}
        />
        {s.enableNotificationSounds && (
          <div className="mt-3 flex items-center gap-3 pl-4" data-volume-row="">
            <Emoji emoji={'\u{1F508}'} size={16} />
            <input
              type="range"
              min={0}
              max={1}
              step={0.05}
              value={s.notificationVolume}
              aria-label="Volume"
              onChange={(e) => s.setNotificationVolume(parseFloat(e.target.value))}
              className="flex-1 accent-[var(--color-accent)]"
            />
            <Emoji emoji={'\u{1F50A}'} size={16} />
            <button
              type="button"
              title={t('settings.testSound') || 'Test sound'}
              onClick={() => playNotificationSound()}
              className="flex items-center gap-1.5 rounded bg-bg-active px-2 py-1 text-[12px]"
            >
              <svg viewBox="0 0 10 10" className="size-2.5" aria-hidden="true">
                <path d="M2 1l7 4-7 4z" fill="currentColor" />
              </svg>
              {testLabel}
            </button>
          </div>
        )}
        <Divider />
        <ToggleRow
          label={t('settings.onlyNotifyForMentions')}
          description={t('settings.onlyNotifyForMentionsDesc')}
          checked={s.notifyOnMentionsOnly}
          onChange={s.setNotifyOnMentionsOnly}
        />
      </Card>
    </TabPage>
  );
}
