// What the routes need of the session layer. The session layer provides its
// auth store, client accessor and pages here before start-up; until then a
// stand-in reads the persisted sign-in flag and shows placeholder pages.
import type { ComponentType } from 'react';
import { sessionStandIn } from '../routes/session-stand-in';

export interface AuthHydration {
  hasHydrated(): boolean;
  /** Subscribes to the end of the restore; returns the unsubscribe function. */
  onFinishHydration(listener: () => void): () => void;
}

export interface SessionSlot {
  /** Restores the auth store; called at its place in start-up. */
  restoreAuthStore(): void;
  /** The auth store's restore state, or null when there is nothing to wait for. */
  hydration: AuthHydration | null;
  /** `isLoggedIn` of the auth store. */
  useIsLoggedIn(): boolean;
  /** Whether a session client exists; re-renders when it changes. */
  useHasClient(): boolean;
  LoginPage: ComponentType;
  MainPage: ComponentType;
}

let slot: SessionSlot | null = null;

export function provideSession(next: SessionSlot): void {
  slot = next;
}

export function sessionSlot(): SessionSlot {
  return slot ?? sessionStandIn;
}
