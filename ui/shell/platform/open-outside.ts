// The one road by which a link leaves the program, in both builds: the
// desktop's handler for its scheme through the host (whose URL opener checks
// the same rules again), or a new browser window without opener or referrer.
// A link the rules refuse (logic/outgoing-link.ts), or one the host could not
// open, is said in a notice.
import { callHost, isHost } from '../host/host-bridge';
import { i18n } from '../i18n/localisation';
import { notify } from '../stores/notice-store';
import { linkMayLeave } from './logic/outgoing-link';

/** Opens `url` outside the window; false when the rules refuse it. */
export function openOutside(url: string): boolean {
  if (!linkMayLeave(url)) {
    console.warn('[openOutside] Refused to open', url);
    notify(i18n.t('chat.linkRefused'));
    return false;
  }
  if (isHost()) {
    callHost('plugin:opener|open_url', { url }).catch((err: unknown) => {
      console.warn('[openOutside] Failed to open', url, err);
      notify(i18n.t('chat.linkOpenFailed'));
    });
    return true;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
  return true;
}
