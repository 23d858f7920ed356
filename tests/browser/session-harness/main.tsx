// A page with the session layer and the least around it: the real text
// tables, the route table, and a stand-in for the main layout with a sign-out
// button. The browser tests drive it against the test homeserver.
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { createRoot } from 'react-dom/client';
import { BrowserRouter, Navigate, Route, Routes } from 'react-router-dom';
import { en } from '../../../ui/shell/i18n/en';
import { de } from '../../../ui/shell/i18n/de';
import { createSessionSlot, initMatrixRuntime, loadHostHttp } from '../../../ui/session/session-wiring';
import { useAuthStore } from '../../../ui/session/auth-store';

await Promise.all([
  initMatrixRuntime(),
  i18next.use(initReactI18next).init({
    resources: { en: { translation: en }, de: { translation: de } },
    lng: 'en',
    fallbackLng: 'de',
    interpolation: { escapeValue: false },
  }),
]);
void loadHostHttp();

function MainLayout() {
  return (
    <div data-main-layout="">
      <span>{useAuthStore((s) => s.displayName)}</span>
      <button type="button" onClick={() => useAuthStore.getState().logout()}>
        Logout
      </button>
    </div>
  );
}

const slot = createSessionSlot({ MainLayout });
slot.restoreAuthStore();
const host = '__HOST_BRIDGE__' in globalThis;

function AppRoutes() {
  const isLoggedIn = slot.useIsLoggedIn();
  const hasClient = slot.useHasClient();
  const signedIn = isLoggedIn || hasClient;
  const { LoginPage, MainPage } = slot;
  const home = signedIn ? <Navigate to="/app" /> : host ? <Navigate to="/login" /> : <div data-landing="">Landing</div>;
  return (
    <Routes>
      <Route path="/" element={home} />
      <Route path="/login" element={signedIn ? <Navigate to="/app" /> : <LoginPage />} />
      <Route path="/app" element={signedIn ? <MainPage /> : <Navigate to="/" />} />
    </Routes>
  );
}

createRoot(document.getElementById('root')!).render(
  <BrowserRouter>
    <AppRoutes />
  </BrowserRouter>,
);
document.documentElement.dataset.booted = 'true';
