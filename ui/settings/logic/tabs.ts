// The settings page's navigation: groups of tabs in the order they are shown.

export type SettingsTabId =
  | 'profile'
  | 'privacy'
  | 'sessions'
  | 'verification'
  | 'appearance'
  | 'accessibility'
  | 'voicevideo'
  | 'notifications'
  | 'keyboardShortcuts'
  | 'language'
  | 'about'
  | 'diagnostics';

export type SettingsIconName =
  'user' | 'shield' | 'devices' | 'check-circle' | 'palette' | 'accessibility' | 'mic' | 'bell' | 'keyboard' | 'globe' | 'info' | 'activity';

export interface SettingsTab {
  id: SettingsTabId;
  labelKey: string;
  icon: SettingsIconName;
}

export interface SettingsTabGroup {
  headerKey: string;
  tabs: readonly SettingsTab[];
}

export const settingsTabGroups: readonly SettingsTabGroup[] = [
  {
    headerKey: 'settings.userSettings',
    tabs: [
      { id: 'profile', labelKey: 'settings.myAccount', icon: 'user' },
      { id: 'privacy', labelKey: 'settings.privacySafety', icon: 'shield' },
      { id: 'sessions', labelKey: 'settings.sessions', icon: 'devices' },
      { id: 'verification', labelKey: 'settings.verification', icon: 'check-circle' },
    ],
  },
  {
    headerKey: 'settings.groupApp',
    tabs: [
      { id: 'appearance', labelKey: 'settings.appearance', icon: 'palette' },
      { id: 'accessibility', labelKey: 'settings.accessibility', icon: 'accessibility' },
      { id: 'voicevideo', labelKey: 'settings.voiceVideo', icon: 'mic' },
      { id: 'notifications', labelKey: 'settings.notifications', icon: 'bell' },
      { id: 'keyboardShortcuts', labelKey: 'settings.keyboardShortcuts', icon: 'keyboard' },
      { id: 'language', labelKey: 'settings.language', icon: 'globe' },
    ],
  },
  {
    headerKey: 'settings.groupInfo',
    tabs: [
      { id: 'about', labelKey: 'settings.about', icon: 'info' },
      { id: 'diagnostics', labelKey: 'settings.diagnostics', icon: 'activity' },
    ],
  },
];

export const FIRST_TAB: SettingsTabId = 'profile';
