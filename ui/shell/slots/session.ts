// What the routes need of the session layer. The session layer provides its
// auth store's restore state, client accessor and pages here before start-up.
import type { ComponentType } from 'react';
import { Slot } from './registry';

export interface AuthHydration {
  hasHydrated(): boolean;
  /** Subscribes to the end of the restore; returns the unsubscribe function. */
  onFinishHydration(listener: () => void): () => void;
}

export interface SessionSlot {
  /** The auth store's restore state, or null when there is nothing to wait for. */
  hydration: AuthHydration | null;
  /** `isLoggedIn` of the auth store. */
  useIsLoggedIn(): boolean;
  /** Whether a session client exists; re-renders when it changes. */
  useHasClient(): boolean;
  /** Whether the homeserver ended the last session and the login page has yet to say so. */
  useSessionEnded?(): boolean;
  LoginPage: ComponentType;
  MainPage: ComponentType;
  /** A bar under the login and main pages, in a space of its own (it draws nothing when it has nothing to say). */
  PageFoot?: ComponentType;
}

const slot = new Slot<SessionSlot>('session');

export function provideSession(next: SessionSlot): void {
  slot.provide(next);
}

export function sessionSlot(): SessionSlot {
  const session = slot.get();
  if (!session) throw new Error('the session layer has not been provided');
  return session;
}
