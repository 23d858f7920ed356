// The page's one localisation instance and how it is set up.
import i18next, { type i18n as I18n, type PostProcessorModule } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { COUNT_FORM_KEYS, pickCountForm } from './logic/count-forms';
import { hostLanguageDetector } from './language-cache';

export const DEFAULT_LANGUAGE = 'de';

export const i18n: I18n = i18next.createInstance();

export interface TextTables {
  de: object;
  en: object;
}

export interface LocalisationOptions {
  language: string;
  /** In the desktop host the language in use is also cached in local storage. */
  cacheLanguage: boolean;
}

const countForms: PostProcessorModule = {
  type: 'postProcessor',
  name: 'countForms',
  process(value, key, options) {
    const name = Array.isArray(key) ? key[0] : key;
    return COUNT_FORM_KEYS.has(name) ? pickCountForm(value, options.count) : value;
  },
};

/**
 * Sets an instance up with both tables: German is the fallback, inserted
 * values are not escaped (views escape what they render), a placeholder
 * without a value becomes empty. Synchronous: the tables are built in.
 */
export function initLocalisation(instance: I18n, tables: TextTables, options: LocalisationOptions): I18n {
  instance.use(initReactI18next).use(countForms);
  if (options.cacheLanguage) instance.use(hostLanguageDetector);
  void instance.init({
    resources: {
      de: { translation: tables.de as Record<string, unknown> },
      en: { translation: tables.en as Record<string, unknown> },
    },
    lng: options.language || DEFAULT_LANGUAGE,
    fallbackLng: DEFAULT_LANGUAGE,
    defaultNS: 'translation',
    ns: ['translation'],
    nsSeparator: false,
    interpolation: { escapeValue: false },
    missingInterpolationHandler: () => '',
    postProcess: ['countForms'],
    returnNull: false,
    initAsync: false,
    react: { useSuspense: false },
  });
  return instance;
}

/** The language whose texts are shown ("de" when the chosen one has no table). */
export function shownLanguage(instance: I18n = i18n): string {
  return instance.resolvedLanguage ?? DEFAULT_LANGUAGE;
}
