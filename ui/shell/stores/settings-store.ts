// The user's choices for this device. They survive sign-out.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { recordStorage } from './record-storage';
import { isBoolean, isFiniteNumber, isString, isStringOrNull, layOverFields, type FieldChecks } from './logic/stored-record';

export type FontSize = 'small' | 'normal' | 'large';
export type MessageDisplay = 'cozy' | 'compact';
import type { Language } from '../i18n/keys';

export type { Language };

export interface Settings {
  onboardingCompleted: boolean;
  sendReadReceipts: boolean;
  sendTypingIndicators: boolean;
  allowDmFromAnyone: boolean;
  theme: string;
  fontSize: FontSize;
  messageDisplay: MessageDisplay;
  language: Language;
  reducedMotion: boolean;
  enableNotifications: boolean;
  enableNotificationSounds: boolean;
  notificationVolume: number;
  notifyOnMentionsOnly: boolean;
  audioInputDeviceId: string | null;
  audioOutputDeviceId: string | null;
  videoInputDeviceId: string | null;
}

export interface SettingsActions {
  setOnboardingCompleted(value: boolean): void;
  setSendReadReceipts(value: boolean): void;
  setSendTypingIndicators(value: boolean): void;
  setAllowDmFromAnyone(value: boolean): void;
  setTheme(value: string): void;
  setFontSize(value: FontSize): void;
  setMessageDisplay(value: MessageDisplay): void;
  setLanguage(value: Language): void;
  setReducedMotion(value: boolean): void;
  setEnableNotifications(value: boolean): void;
  setEnableNotificationSounds(value: boolean): void;
  setNotificationVolume(value: number): void;
  setNotifyOnMentionsOnly(value: boolean): void;
  setAudioInputDeviceId(value: string | null): void;
  setAudioOutputDeviceId(value: string | null): void;
  setVideoInputDeviceId(value: string | null): void;
}

export type SettingsState = Settings & SettingsActions;

export const SETTINGS_KEY = 'vexlorin-settings';
export const SETTINGS_VERSION = 0;

export const settingsDefaults: Settings = {
  onboardingCompleted: false,
  sendReadReceipts: true,
  sendTypingIndicators: true,
  allowDmFromAnyone: true,
  theme: 'vexlorinshell',
  fontSize: 'normal',
  messageDisplay: 'cozy',
  language: 'de',
  reducedMotion: false,
  enableNotifications: true,
  enableNotificationSounds: true,
  notificationVolume: 0.7,
  notifyOnMentionsOnly: false,
  audioInputDeviceId: null,
  audioOutputDeviceId: null,
  videoInputDeviceId: null,
};

// Stored values must at least have the field's type; the values themselves
// are taken unchecked, as the setters take them.
const settingsChecks: FieldChecks<Settings> = {
  onboardingCompleted: isBoolean,
  sendReadReceipts: isBoolean,
  sendTypingIndicators: isBoolean,
  allowDmFromAnyone: isBoolean,
  theme: isString,
  fontSize: isString,
  messageDisplay: isString,
  language: isString,
  reducedMotion: isBoolean,
  enableNotifications: isBoolean,
  enableNotificationSounds: isBoolean,
  notificationVolume: isFiniteNumber,
  notifyOnMentionsOnly: isBoolean,
  audioInputDeviceId: isStringOrNull,
  audioOutputDeviceId: isStringOrNull,
  videoInputDeviceId: isStringOrNull,
};

export function pickSettings(state: Settings): Settings {
  const out = {} as Record<string, unknown>;
  for (const key of Object.keys(settingsDefaults)) out[key] = state[key as keyof Settings];
  return out as unknown as Settings;
}

export const useSettingsStore = create<SettingsState>()(
  persist<SettingsState, [], [], Settings>(
    (set) => ({
      ...settingsDefaults,
      setOnboardingCompleted: (onboardingCompleted) => set({ onboardingCompleted }),
      setSendReadReceipts: (sendReadReceipts) => set({ sendReadReceipts }),
      setSendTypingIndicators: (sendTypingIndicators) => set({ sendTypingIndicators }),
      setAllowDmFromAnyone: (allowDmFromAnyone) => set({ allowDmFromAnyone }),
      setTheme: (theme) => set({ theme }),
      setFontSize: (fontSize) => set({ fontSize }),
      setMessageDisplay: (messageDisplay) => set({ messageDisplay }),
      setLanguage: (language) => set({ language }),
      setReducedMotion: (reducedMotion) => set({ reducedMotion }),
      setEnableNotifications: (enableNotifications) => set({ enableNotifications }),
      setEnableNotificationSounds: (enableNotificationSounds) => set({ enableNotificationSounds }),
      setNotificationVolume: (notificationVolume) => set({ notificationVolume }),
      setNotifyOnMentionsOnly: (notifyOnMentionsOnly) => set({ notifyOnMentionsOnly }),
      setAudioInputDeviceId: (audioInputDeviceId) => set({ audioInputDeviceId }),
      setAudioOutputDeviceId: (audioOutputDeviceId) => set({ audioOutputDeviceId }),
      setVideoInputDeviceId: (videoInputDeviceId) => set({ videoInputDeviceId }),
    }),
    {
      name: SETTINGS_KEY,
      version: SETTINGS_VERSION,
      storage: recordStorage<Settings>(),
      partialize: pickSettings,
      merge: (stored, current) => layOverFields(current, stored, settingsChecks),
      // Restored at its place in start-up (see startup/store-order.ts).
      skipHydration: true,
    },
  ),
);

/** Restores the store from local storage, synchronously. */
export function restoreSettingsStore(): void {
  void useSettingsStore.persist.rehydrate();
}
