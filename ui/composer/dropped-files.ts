// Files dropped onto the desktop host's window. The web engine gives the
// page's drop handlers no files from the desktop, so the host reports the drop
// itself ("file-drop": where, each file it holds open for the page with its
// name, type, size and handle, and the files it did not take) and the
// composer under that point takes them into its tray without reading them.

import { listenHost } from '@/shell/host/host-bridge';
import { HostFile, keepHostFiles, releaseHostFiles } from '@/shell/host/host-file';
import { i18n } from '@/shell/i18n/localisation';
import { useCustomizationStore } from '@/shell/stores/customization-store';

interface DroppedFile {
  url: string;
  name: string;
  type: string;
  size: number;
  /** The host's handle for sending the file from disk itself. */
  upload: string;
}

/** A file the host did not take: more than a drop may hold, or not a file it could open. */
interface RefusedFile {
  name: string;
  reason: 'limit' | 'unreadable';
}

interface FileDrop {
  x: number;
  y: number;
  files: DroppedFile[];
  refused?: RefusedFile[];
}

const isDroppedFile = (f: DroppedFile | null) =>
  typeof f?.url === 'string' &&
  f.url.startsWith('/__dropped/') &&
  typeof f.name === 'string' &&
  typeof f.type === 'string' &&
  Number.isSafeInteger(f.size) &&
  f.size >= 0 &&
  typeof f.upload === 'string' &&
  f.upload !== '';

const isRefusedFile = (f: RefusedFile | null) => typeof f?.name === 'string' && (f.reason === 'limit' || f.reason === 'unreadable');

function isFileDrop(v: unknown): v is FileDrop {
  const d = v as FileDrop | null;
  return (
    typeof d === 'object' &&
    d !== null &&
    Number.isFinite(d.x) &&
    Number.isFinite(d.y) &&
    Array.isArray(d.files) &&
    d.files.every(isDroppedFile) &&
    (d.refused === undefined || (Array.isArray(d.refused) && d.refused.every(isRefusedFile)))
  );
}

const SHOWN_NAMES = 10;
const nameList = (names: string[]) => names.slice(0, SHOWN_NAMES).join(', ') + (names.length > SHOWN_NAMES ? ', …' : '');

/**
 * Listens for files dropped from the desktop onto the host's window; those
 * that land inside `zone()` are handed to `add` unread, except those over the
 * upload limit. What was left out is said in one alert. Returns the function
 * that stops listening (nothing happens outside the host).
 */
export function listenForDroppedFiles(zone: () => Element | null, add: (files: HostFile[]) => void): () => void {
  return listenHost<unknown>('file-drop', (e) => {
    if (!isFileDrop(e.payload)) return;
    const { x, y, files, refused = [] } = e.payload;
    const el = zone();
    const at = document.elementFromPoint(x, y);
    // Not for this composer: the host lets go of them at the next drop.
    if (!el || !at || !el.contains(at)) return;
    const mb = useCustomizationStore.getState().maxUploadMb;
    const held = files.map((f) => new HostFile(f.name, f.type, f.size, f.upload, f.url));
    const tooLarge = held.filter((f) => f.size > mb * 1024 * 1024);
    const taken = held.filter((f) => !tooLarge.includes(f));
    releaseHostFiles(tooLarge);
    keepHostFiles(taken);
    if (taken.length) add(taken);
    const said: string[] = [];
    if (tooLarge.length) said.push(`${i18n.t('premium.maxUpload')} ${mb} MB: ${nameList(tooLarge.map((f) => f.name))}`);
    if (refused.some((f) => f.reason === 'limit'))
      said.push(i18n.t('chat.dropPartlyTaken', { taken: taken.length, count: files.length + refused.length }));
    const unreadable = refused.filter((f) => f.reason === 'unreadable').map((f) => f.name);
    if (unreadable.length) said.push(i18n.t('chat.dropUnreadable', { names: nameList(unreadable) }));
    if (said.length) window.alert(said.join('\n'));
  });
}
