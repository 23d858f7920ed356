// Plugs the modal host into the layouts in place of the settings area's
// stand-in, which showed only the settings page. Imported by the main module
// before start-up runs.
import { replacePanelStandIn } from '@/shell/slots/panels';
import { ModalHost } from './views/modal-host';

replacePanelStandIn('ModalHost', ModalHost);
