import { useSettingsStore } from '../stores/settings-store';
import { de } from './de';
import { en } from './en';
import { DEFAULT_LANGUAGE, i18n, initLocalisation, shownLanguage } from './localisation';

function markPageLanguage(): void {
  document.documentElement.lang = shownLanguage();
}

/**
 * Starts localisation with the stored language and keeps it, and the page's
 * language attribute, in step with the language setting.
 */
export function startLocalisation(host: boolean): void {
  initLocalisation(i18n, { de, en }, { language: useSettingsStore.getState().language, cacheLanguage: host });
  markPageLanguage();
  i18n.on('languageChanged', markPageLanguage);
  useSettingsStore.subscribe((state, previous) => {
    if (state.language !== previous.language) void i18n.changeLanguage(state.language || DEFAULT_LANGUAGE);
  });
}
