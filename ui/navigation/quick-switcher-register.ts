// Plugs the quick switcher into the desktop layout's overlay. Imported by the
// main module before start-up runs.
import { providePanel } from '@/shell/slots/panels';
import { QuickSwitcher } from './views/quick-switcher';

providePanel('QuickSwitcher', QuickSwitcher);
