// The page a plain browser shows at "/" to visitors who are not signed in.
// The landing area provides the loader of its module here; the routes call
// it only when that page is shown, so the module stays out of the main one.
import type { ComponentType } from 'react';
import { Slot } from './registry';

export type LandingPageLoader = () => Promise<{ default: ComponentType }>;

const slot = new Slot<LandingPageLoader>('landing page');

export function provideLandingPage(load: LandingPageLoader): void {
  slot.provide(load);
}

/** Loads the landing page; without one provided, a page that shows nothing. */
export function loadLandingPage(): Promise<{ default: ComponentType }> {
  const load = slot.get();
  return load ? load() : Promise.resolve({ default: () => null });
}
