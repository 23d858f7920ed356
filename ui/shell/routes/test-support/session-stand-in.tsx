// A stand-in for the session layer in tests of the routes: the persisted
// sign-in flag of "vexlorin-auth" (read only), a login placeholder with the
// title bar, and the main layout as the signed-in page. `provideSwitchableSession`
// provides the session slot once and lets each test switch what stands in.
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { MainLayout } from '../../layout/main-layout';
import { TitleBar } from '../../layout/title-bar';
import { LogoMark } from '../../primitives/logo-mark';
import { provideSession, type SessionSlot } from '../../slots/session';
import { isBoolean, layOverFields } from '../../stores/logic/stored-record';
import { recordStorage } from '../../stores/record-storage';

export const AUTH_KEY = 'vexlorin-auth';

interface SignInRecord {
  isLoggedIn: boolean;
}

const useSignInRecord = create<SignInRecord>()(
  persist<SignInRecord, [], [], SignInRecord>(() => ({ isLoggedIn: false }), {
    name: AUTH_KEY,
    version: 0,
    storage: recordStorage<SignInRecord>(),
    partialize: (s) => ({ isLoggedIn: s.isLoggedIn }),
    // Each restore starts from "signed out" and takes what the record holds.
    merge: (stored, current) => ({ ...current, ...layOverFields({ isLoggedIn: false }, stored, { isLoggedIn: isBoolean }) }),
    skipHydration: true,
  }),
);

function LoginPlaceholder() {
  const { t } = useTranslation();
  return (
    <div className="flex h-full w-full flex-col bg-bg-tertiary" data-page="login">
      <TitleBar />
      <div className="flex flex-1 items-center justify-center p-4">
        <div className="flex w-full max-w-[448px] flex-col items-center gap-3 rounded-md bg-bg-primary p-8">
          <LogoMark className="size-10 text-accent" />
          <h1 className="text-lg font-semibold text-text-primary">{t('app.name')}</h1>
        </div>
      </div>
    </div>
  );
}

/** Restores the sign-in flag from local storage, as start-up restores the auth store. */
export function restoreSignInRecord(): void {
  void useSignInRecord.persist.rehydrate();
}

export const sessionStandIn: SessionSlot = {
  hydration: {
    hasHydrated: () => useSignInRecord.persist.hasHydrated(),
    onFinishHydration: (listener) => useSignInRecord.persist.onFinishHydration(listener),
  },
  useIsLoggedIn: () => useSignInRecord((s) => s.isLoggedIn),
  useHasClient: () => false,
  LoginPage: LoginPlaceholder,
  MainPage: MainLayout,
};

let current: SessionSlot = sessionStandIn;
let provided = false;

/**
 * Provides the session slot (once per test file) with a session that forwards
 * to `sessionStandIn` or to what the test switches to; returns the switch.
 */
export function provideSwitchableSession(): (next: SessionSlot) => void {
  if (!provided) {
    provided = true;
    provideSession({
      get hydration() {
        return current.hydration;
      },
      useIsLoggedIn: () => current.useIsLoggedIn(),
      useHasClient: () => current.useHasClient(),
      LoginPage: () => <current.LoginPage />,
      MainPage: () => <current.MainPage />,
    });
  }
  return (next) => {
    current = next;
  };
}
