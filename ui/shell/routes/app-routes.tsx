import { lazy, Suspense, useEffect, useState, type ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';
import { PageFrame } from '../layout/page-frame';
import { hideNativeDecorations } from '../platform/window-decorations';
import { loadLandingPage } from '../slots/landing';
import { sessionSlot, type AuthHydration } from '../slots/session';
import { appReady } from '../startup/app-ready';

// Loaded only when a plain browser shows "/" to a visitor who is not signed in.
const LandingPage = lazy(() => appReady.then(loadLandingPage));

let decorationsRequested = false;
const noSessionEnded = () => false;

/** Opens once the auth store has been restored from local storage. */
function useHydrationGate(hydration: AuthHydration | null): boolean {
  const [open, setOpen] = useState(() => hydration === null || hydration.hasHydrated());
  useEffect(() => {
    if (open || !hydration) return;
    const stop = hydration.onFinishHydration(() => setOpen(true));
    // A restore that finished before the subscription is not missed.
    if (hydration.hasHydrated()) setOpen(true);
    return stop;
  }, [open, hydration]);
  return open;
}

export function AppRoutes({ host }: { host: boolean }) {
  const session = sessionSlot();
  useEffect(() => {
    if (decorationsRequested) return;
    decorationsRequested = true;
    void hideNativeDecorations();
  }, []);
  const hydrated = useHydrationGate(session.hydration);
  const isLoggedIn = session.useIsLoggedIn();
  const hasClient = session.useHasClient();
  // A session the server ended leads to the login page, which says why.
  const ended = (session.useSessionEnded ?? noSessionEnded)();
  if (!hydrated) return null;

  const signedIn = isLoggedIn || hasClient;
  const { LoginPage, MainPage, PageFoot } = session;
  const framed = (page: ReactNode) => <PageFrame foot={PageFoot ? <PageFoot /> : null}>{page}</PageFrame>;
  let home;
  if (signedIn) home = <Navigate to="/app" />;
  else if (host || ended) home = <Navigate to="/login" />;
  else
    home = (
      <Suspense fallback={null}>
        <LandingPage />
      </Suspense>
    );

  return (
    <Routes>
      <Route path="/" element={home} />
      <Route path="/login" element={signedIn ? <Navigate to="/app" /> : framed(<LoginPage />)} />
      <Route path="/app" element={signedIn ? framed(<MainPage />) : <Navigate to="/" />} />
    </Routes>
  );
}
