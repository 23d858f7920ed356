// The shell's own stores at their places in the start-up order.
import { restoreCustomizationStore } from '../stores/customization-store';
import { useNavStackStore } from '../stores/nav-stack-store';
import { useUiStore } from '../stores/ui-store';
import { registerStore } from './store-order';

export function registerShellStores(): void {
  // In-memory stores exist from their module's first import; creating them
  // here only pins their place in the order.
  registerStore('UiStore', { create: () => void useUiStore.getState() });
  registerStore('NavStackStore', { create: () => void useNavStackStore.getState() });
  registerStore('CustomizationStore', { create: restoreCustomizationStore });
}
