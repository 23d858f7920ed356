// The settings page: the grouped tab navigation at the left, the active tab's
// page at the right. Full-window over the layout, or embedded in the mobile
// navigation stack.
import { useState, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import { useUiStore } from '@/shell/stores/ui-store';
import { FIRST_TAB, settingsTabGroups, type SettingsTabId } from '../logic/tabs';
import { SessionsTab } from '@/encryption';
import { useAuthStore } from '@/session';
import { providedVerificationTab } from '../tab-slots';
import { SettingsTabIcon } from './tab-icon';
import { ProfileTab } from './profile-tab';
import { AccessibilityTab, AppearanceTab, LanguageTab, PrivacyTab } from './preference-tabs';
import { KeyboardShortcutsTab, NotificationsTab } from './shortcuts-notifications';
import { VoiceVideoTab } from './voice-video-tab';
import { AboutTab, DiagnosticsTab } from './about-diagnostics';

function tabView(id: SettingsTabId): ComponentType | null {
  switch (id) {
    case 'profile':
      return ProfileTab;
    case 'privacy':
      return PrivacyTab;
    case 'sessions':
      return SessionsTab;
    case 'verification':
      return providedVerificationTab();
    case 'appearance':
      return AppearanceTab;
    case 'accessibility':
      return AccessibilityTab;
    case 'voicevideo':
      return VoiceVideoTab;
    case 'notifications':
      return NotificationsTab;
    case 'keyboardShortcuts':
      return KeyboardShortcutsTab;
    case 'language':
      return LanguageTab;
    case 'about':
      return AboutTab;
    case 'diagnostics':
      return DiagnosticsTab;
  }
}

function ExitIcon() {
  return (
    <svg
      width={16}
      height={16}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4M16 17l5-5-5-5M21 12H9" />
    </svg>
  );
}

export interface SettingsPageProps {
  embedded?: boolean;
}

export function SettingsPage({ embedded = false }: SettingsPageProps) {
  const { t } = useTranslation();
  const [active, setActive] = useState<SettingsTabId>(FIRST_TAB);

  // Full-window, it is an overlay; embedded, a screen of the mobile navigation.
  const layer = useEscapeLayer(() => useUiStore.getState().closeModal(), { open: !embedded });

  const signOut = () => {
    // Ends the session on the homeserver, then locally; the page does not wait.
    void useAuthStore.getState().signOut();
    useUiStore.getState().closeModal();
  };

  const Tab = tabView(active);

  return (
    <div
      data-settings-page={embedded ? 'embedded' : 'full'}
      className={`flex bg-bg-tertiary text-text-primary ${embedded ? 'min-h-full w-full' : 'fixed inset-below-title-bar'}`}
      style={embedded ? undefined : { zIndex: layer.zIndex }}
    >
      <nav className={`flex shrink-0 flex-col items-end bg-bg-secondary ${embedded ? 'w-44 px-2 py-6' : 'w-60 overflow-y-auto pt-[60px]'}`}>
        <div className={`flex w-full flex-col ${embedded ? '' : 'max-w-[218px] pr-2'}`}>
          {settingsTabGroups.map((group, i) => (
            <div key={group.headerKey}>
              {i > 0 && <div className="mx-2 my-2 h-px bg-bg-active" />}
              <div className="px-2.5 pb-1 text-[11px] font-bold uppercase text-text-muted">{t(group.headerKey)}</div>
              {group.tabs.map((tab) => (
                <button
                  key={tab.id}
                  type="button"
                  data-tab={tab.id}
                  aria-current={tab.id === active ? 'page' : undefined}
                  onClick={() => setActive(tab.id)}
                  className={`mb-0.5 flex w-full items-center gap-2.5 rounded px-2.5 py-1.5 text-left text-[14px] ${
                    tab.id === active ? 'bg-bg-active text-text-primary' : 'text-text-secondary hover:bg-bg-hover hover:text-text-primary'
                  }`}
                >
                  <SettingsTabIcon icon={tab.icon} />
                  <span className="truncate">{t(tab.labelKey)}</span>
                </button>
              ))}
            </div>
          ))}
          <div className="mx-2 my-2 h-px bg-bg-active" />
          <button
            type="button"
            data-settings-logout=""
            onClick={signOut}
            className="flex w-full items-center gap-2.5 rounded px-2.5 py-1.5 text-left text-[14px] text-red hover:bg-bg-hover"
          >
            <ExitIcon />
            <span>{t('nav.logout')}</span>
          </button>
          <div data-settings-version="" className="px-2.5 pt-3 text-[11px] text-text-muted">
            Vexlorin · v{__APP_VERSION__}
          </div>
        </div>
      </nav>
      <main className={`relative min-w-0 flex-1 overflow-y-auto ${embedded ? 'px-4 pb-16 pt-4' : 'pb-16 pl-10 pr-[100px] pt-[60px]'}`}>
        <div data-settings-tab={active} className={embedded ? 'max-w-[42rem]' : 'max-w-[740px]'}>
          {Tab && <Tab />}
        </div>
        {!embedded && (
          <div className="fixed right-10 top-[calc(var(--title-bar-height)+60px)] flex flex-col items-center gap-1">
            <button
              type="button"
              data-settings-close=""
              title={t('actions.close')}
              aria-label={t('actions.close')}
              onClick={() => useUiStore.getState().closeModal()}
              className="flex h-9 w-9 items-center justify-center rounded-full border-2 border-text-muted text-text-muted hover:border-text-primary hover:text-text-primary"
            >
              <svg
                width={16}
                height={16}
                viewBox="0 0 24 24"
                fill="none"
                stroke="currentColor"
                strokeWidth={2}
                strokeLinecap="round"
                aria-hidden="true"
              >
                <path d="M18 6 6 18M6 6l12 12" />
              </svg>
            </button>
            <span className="text-[11px] font-bold text-text-muted">ESC</span>
          </div>
        )}
      </main>
    </div>
  );
}

export default SettingsPage;
