// @vitest-environment jsdom
import i18next from 'i18next';
import { beforeEach, describe, expect, test } from 'vitest';
import { de } from './de';
import { en } from './en';
import { LANGUAGE_CACHE_KEY } from './language-cache';
import { initLocalisation, shownLanguage } from './localisation';

// Small tables that show each lookup rule.
const tables = {
  de: {
    app: { name: 'Vexlorin' },
    space: { channelsInSpace: '{{count}} Kanal | {{count}} Kanäle' },
    greet: { hello: 'Hallo {{name}}', onlyGerman: 'Nur Deutsch' },
  },
  en: {
    app: { name: 'Vexlorin' },
    space: { channelsInSpace: '{{count}} channel | {{count}} channels' },
    greet: { hello: 'Hello {{name}}' },
  },
};

function make(language: string, cacheLanguage = false) {
  return initLocalisation(i18next.createInstance(), tables, { language, cacheLanguage });
}

beforeEach(() => localStorage.clear());

describe('lookup', () => {
  test.each([
    { name: 'current language', lng: 'en', key: 'greet.hello', values: { name: 'Ada' }, text: 'Hello Ada' },
    { name: 'German when the current table lacks the key', lng: 'en', key: 'greet.onlyGerman', values: {}, text: 'Nur Deutsch' },
    { name: 'the key itself when neither table has it', lng: 'en', key: 'greet.missing', values: {}, text: 'greet.missing' },
    { name: 'inserted values are not escaped', lng: 'en', key: 'greet.hello', values: { name: '<b>&' }, text: 'Hello <b>&' },
    { name: 'a placeholder without a value is empty', lng: 'en', key: 'greet.hello', values: {}, text: 'Hello ' },
    { name: 'a language without a table shows German', lng: 'fr', key: 'greet.hello', values: { name: 'Ada' }, text: 'Hallo Ada' },
    { name: 'singular form for 1', lng: 'en', key: 'space.channelsInSpace', values: { count: 1 }, text: '1 channel' },
    { name: 'plural form for 0', lng: 'en', key: 'space.channelsInSpace', values: { count: 0 }, text: '0 channels' },
    { name: 'German singular', lng: 'de', key: 'space.channelsInSpace', values: { count: 1 }, text: '1 Kanal' },
    { name: 'German plural', lng: 'de', key: 'space.channelsInSpace', values: { count: 0 }, text: '0 Kanäle' },
  ])('$name', ({ lng, key, values, text }) => {
    expect(make(lng).t(key, values)).toBe(text);
  });

  test('a default text stands in for a key in neither table', () => {
    expect(make('en').t('bridges.tab', 'Bridges')).toBe('Bridges');
  });

  test('the step counter of the built-in tables', () => {
    const i18n = initLocalisation(i18next.createInstance(), { de, en }, { language: 'en', cacheLanguage: false });
    expect(i18n.t('settings.currentStep', { current: 2, total: 3 })).toBe('Step 2/3');
    void i18n.changeLanguage('de');
    expect(i18n.t('settings.currentStep', { current: 2, total: 3 })).toBe('Schritt 2/3');
  });
});

describe('language in use', () => {
  test('switching re-targets every lookup and the shown language', async () => {
    const i18n = make('de');
    expect(shownLanguage(i18n)).toBe('de');
    await i18n.changeLanguage('en');
    expect(i18n.t('greet.hello', { name: 'Ada' })).toBe('Hello Ada');
    expect(shownLanguage(i18n)).toBe('en');
  });

  test('in the host the language in use is cached in local storage, at start and on every switch', async () => {
    const i18n = make('de', true);
    expect(localStorage.getItem(LANGUAGE_CACHE_KEY)).toBe('de');
    await i18n.changeLanguage('en');
    expect(localStorage.getItem(LANGUAGE_CACHE_KEY)).toBe('en');
  });

  test('in a plain browser nothing is cached', async () => {
    const i18n = make('de');
    await i18n.changeLanguage('en');
    expect(localStorage.getItem(LANGUAGE_CACHE_KEY)).toBeNull();
  });
});
