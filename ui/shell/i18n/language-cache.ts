// The localisation layer's own record of the language in use, kept in the
// desktop host only. The start language is always given, so detection never
// chooses one; the detector only writes the language that is set.
import type { LanguageDetectorModule } from 'i18next';

export const LANGUAGE_CACHE_KEY = 'i18nextLng';

export const hostLanguageDetector: LanguageDetectorModule = {
  type: 'languageDetector',
  init() {},
  detect() {
    try {
      const stored = window.localStorage.getItem(LANGUAGE_CACHE_KEY);
      if (stored) return stored;
    } catch {
      // storage unavailable: fall through to the browser's language
    }
    return typeof navigator !== 'undefined' ? navigator.language : undefined;
  },
  cacheUserLanguage(language: string) {
    try {
      window.localStorage.setItem(LANGUAGE_CACHE_KEY, language);
    } catch (err) {
      console.warn('[i18n] Cannot cache the language:', err);
    }
  },
};
