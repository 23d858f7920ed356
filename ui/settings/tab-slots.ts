// Tabs of the settings page that a later area provides: the identity
// verification tab. Until it is provided the tab shows an empty page.
import type { ComponentType } from 'react';
import { Slot } from '@/shell/slots/registry';

const verificationTab = new Slot<ComponentType>('verification tab');

export function provideVerificationTab(view: ComponentType): void {
  verificationTab.provide(view);
}

export function providedVerificationTab(): ComponentType | null {
  return verificationTab.get() ?? null;
}
