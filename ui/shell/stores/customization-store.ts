// The signed-in session's own accent colour and chat background; cleared at
// sign-out, and never written while the session is kept in memory only
// (sessionRecords). Also the upload size limit.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { recordStorage, sessionRecords } from './record-storage';
import { isStringOrNull, layOverFields, type FieldChecks } from './logic/stored-record';

export interface Customization {
  customAccentColor: string | null;
  customBackgroundUrl: string | null;
}

export interface CustomizationState extends Customization {
  maxUploadMb: number;
  setCustomAccentColor(color: string | null): void;
  setCustomBackgroundUrl(url: string | null): void;
  resetState(): void;
}

export const CUSTOMIZATION_KEY = 'vexlorin-customization';
export const CUSTOMIZATION_VERSION = 1;
export const MAX_UPLOAD_MB = 100;

const checks: FieldChecks<Customization> = {
  customAccentColor: isStringOrNull,
  customBackgroundUrl: isStringOrNull,
};

const empty: Customization = { customAccentColor: null, customBackgroundUrl: null };

/** Carries the two appearance fields over from a record of another version. */
export function migrateCustomization(stored: unknown): Customization {
  return layOverFields(empty, stored, checks);
}

export const useCustomizationStore = create<CustomizationState>()(
  persist<CustomizationState, [], [], Customization>(
    (set) => ({
      ...empty,
      maxUploadMb: MAX_UPLOAD_MB,
      setCustomAccentColor: (customAccentColor) => set({ customAccentColor }),
      setCustomBackgroundUrl: (customBackgroundUrl) => set({ customBackgroundUrl }),
      resetState: () => set({ ...empty, maxUploadMb: MAX_UPLOAD_MB }),
    }),
    {
      name: CUSTOMIZATION_KEY,
      version: CUSTOMIZATION_VERSION,
      storage: sessionRecords(recordStorage<Customization>()),
      partialize: (s) => ({ customAccentColor: s.customAccentColor, customBackgroundUrl: s.customBackgroundUrl }),
      migrate: (stored) => migrateCustomization(stored) as unknown as CustomizationState,
      merge: (stored, current) => layOverFields(current, stored, checks),
      skipHydration: true,
    },
  ),
);

export function restoreCustomizationStore(): void {
  void useCustomizationStore.persist.rehydrate();
}
