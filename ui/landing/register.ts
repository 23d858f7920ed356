// Plugs the landing page into the routes; imported by the main module before
// start-up runs. Its module loads only when the page is shown.
import { provideLandingPage } from '../shell/slots/landing';

provideLandingPage(() => import('./landing-page'));
