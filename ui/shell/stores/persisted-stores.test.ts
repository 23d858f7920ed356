// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { CUSTOMIZATION_KEY, useCustomizationStore } from './customization-store';
import { keepSessionRecordsInMemoryWhile } from './record-storage';
import { SETTINGS_KEY, settingsDefaults, useSettingsStore } from './settings-store';

const restoreSettings = () => void useSettingsStore.persist.rehydrate();
const restoreCustomization = () => void useCustomizationStore.persist.rehydrate();

function stored(key: string): unknown {
  const text = localStorage.getItem(key);
  return text === null ? null : JSON.parse(text);
}

beforeEach(() => {
  // Back to the initial state first: setting state writes the record.
  useSettingsStore.setState(useSettingsStore.getInitialState(), true);
  useCustomizationStore.setState(useCustomizationStore.getInitialState(), true);
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('SettingsStore record', () => {
  test('first start: defaults, and nothing is written before the first change', () => {
    restoreSettings();
    expect(useSettingsStore.getState()).toMatchObject(settingsDefaults);
    expect(useSettingsStore.persist.hasHydrated()).toBe(true);
    expect(stored(SETTINGS_KEY)).toBeNull();

    useSettingsStore.getState().setTheme('dark');
    expect(stored(SETTINGS_KEY)).toEqual({ state: { ...settingsDefaults, theme: 'dark' }, version: 0 });
  });

  test.each([
    {
      name: 'a field missing from the record keeps its default',
      record: { state: { ...settingsDefaults, theme: 'grape', notificationVolume: undefined }, version: 0 },
      expected: { theme: 'grape', notificationVolume: 0.7 },
    },
    {
      name: 'a field of the wrong type keeps its default',
      record: { state: { language: 7, fontSize: 'large', audioInputDeviceId: 'mic-1' }, version: 0 },
      expected: { language: 'de', fontSize: 'large', audioInputDeviceId: 'mic-1' },
    },
    {
      name: 'a record of another version is ignored',
      record: { state: { theme: 'grape' }, version: 1 },
      expected: { theme: 'vexlorinshell' },
    },
  ])('$name', ({ record, expected }) => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(record));
    restoreSettings();
    expect(useSettingsStore.getState()).toMatchObject(expected);
  });

  test('a version mismatch logs an error and leaves the old record until the next change', () => {
    const text = JSON.stringify({ state: { theme: 'grape' }, version: 1 });
    localStorage.setItem(SETTINGS_KEY, text);
    restoreSettings();
    expect(console.error).toHaveBeenCalled();
    expect(localStorage.getItem(SETTINGS_KEY)).toBe(text);
    useSettingsStore.getState().setReducedMotion(true);
    expect(stored(SETTINGS_KEY)).toMatchObject({ version: 0, state: { theme: 'vexlorinshell', reducedMotion: true } });
  });

  test.each(['{not json', '42', '["state"]', '{"state": "dark", "version": 0}'])(
    'an unreadable record (%s) counts as none: defaults, restored, overwritten by the next change',
    (text) => {
      localStorage.setItem(SETTINGS_KEY, text);
      restoreSettings();
      expect(useSettingsStore.getState()).toMatchObject(settingsDefaults);
      expect(useSettingsStore.persist.hasHydrated()).toBe(true);
      useSettingsStore.getState().setLanguage('en');
      expect(stored(SETTINGS_KEY)).toEqual({ state: { ...settingsDefaults, language: 'en' }, version: 0 });
    },
  );
});

describe('CustomizationStore record', () => {
  // A session the vault keeps; one kept in memory only writes nothing (below).
  let inMemory = false;
  beforeEach(() => {
    inMemory = false;
    keepSessionRecordsInMemoryWhile(() => inMemory);
  });

  test('a version 0 record keeps its accent colour and is rewritten as version 1 at once', () => {
    localStorage.setItem(CUSTOMIZATION_KEY, JSON.stringify({ state: { customAccentColor: '#ff0000', extra: 1 }, version: 0 }));
    restoreCustomization();
    expect(useCustomizationStore.getState()).toMatchObject({ customAccentColor: '#ff0000', customBackgroundUrl: null });
    expect(stored(CUSTOMIZATION_KEY)).toEqual({
      state: { customAccentColor: '#ff0000', customBackgroundUrl: null },
      version: 1,
    });
  });

  test('only the two appearance fields are written; resetState clears them', () => {
    restoreCustomization();
    expect(stored(CUSTOMIZATION_KEY)).toBeNull();
    useCustomizationStore.getState().setCustomBackgroundUrl('https://example.org/a.jpg');
    expect(stored(CUSTOMIZATION_KEY)).toEqual({
      state: { customAccentColor: null, customBackgroundUrl: 'https://example.org/a.jpg' },
      version: 1,
    });
    useCustomizationStore.getState().resetState();
    expect(useCustomizationStore.getState()).toMatchObject({
      customAccentColor: null,
      customBackgroundUrl: null,
      maxUploadMb: 100,
    });
    expect(stored(CUSTOMIZATION_KEY)).toEqual({ state: { customAccentColor: null, customBackgroundUrl: null }, version: 1 });
  });

  test('while the session is kept in memory only, nothing is written or restored, and a record left behind is removed', () => {
    inMemory = true;
    localStorage.setItem(CUSTOMIZATION_KEY, JSON.stringify({ state: { customAccentColor: '#ff0000' }, version: 1 }));
    restoreCustomization();
    expect(useCustomizationStore.getState().customAccentColor).toBeNull();
    expect(stored(CUSTOMIZATION_KEY)).toBeNull();
    useCustomizationStore.getState().setCustomAccentColor('#00ff00');
    expect(useCustomizationStore.getState().customAccentColor).toBe('#00ff00');
    expect(stored(CUSTOMIZATION_KEY)).toBeNull();
  });
});
