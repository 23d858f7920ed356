// Files dropped onto the desktop host's window. The web engine gives the
// page's drop handlers no files from the desktop, so the host reports the drop
// itself ("file-drop": where, each file it holds open for the page with its
// name, type, size and handle, and the files it did not take) and the
// composer under that point takes them into its tray without reading them;
// files that land on no composer are let go at once.

import { isHost, listenHost } from '@/shell/host/host-bridge';
import { HostFile, keepHostFiles, releaseHostFiles } from '@/shell/host/host-file';
import { i18n } from '@/shell/i18n/localisation';
import { useCustomizationStore } from '@/shell/stores/customization-store';
import { showAlert } from '@/shell/stores/alert-store';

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

interface Taker {
  zone: () => Element | null;
  add: (files: HostFile[]) => void;
}

/** The composers that take drops, each with the element a drop must land in. */
const takers = new Set<Taker>();
let routing = false;

/**
 * Starts taking the host's drops for the page (once, at start-up): each goes
 * to the composer it lands on; the files of one that lands on none are let go
 * at once, so that the host does not hold them open until the next drop.
 */
export function routeDroppedFiles(): void {
  if (routing || !isHost()) return;
  routing = true;
  listenHost<unknown>('file-drop', (e) => route(e.payload));
}

/**
 * Has the composer take the files dropped from the desktop that land inside
 * `zone()`: they are handed to `add` unread, except those over the upload
 * limit. What was left out is said in one alert. Returns the function that
 * ends the taking (nothing is dropped outside the host).
 */
export function listenForDroppedFiles(zone: () => Element | null, add: (files: HostFile[]) => void): () => void {
  routeDroppedFiles();
  const taker = { zone, add };
  takers.add(taker);
  return () => void takers.delete(taker);
}

function route(payload: unknown): void {
  if (!isFileDrop(payload)) return;
  const { x, y, files, refused = [] } = payload;
  const held = files.map((f) => new HostFile(f.name, f.type, f.size, f.upload, f.url));
  const at = document.elementFromPoint(x, y);
  const taker = at ? [...takers].find((t) => t.zone()?.contains(at)) : undefined;
  if (!taker) {
    releaseHostFiles(held);
    return;
  }
  const mb = useCustomizationStore.getState().maxUploadMb;
  const tooLarge = held.filter((f) => f.size > mb * 1024 * 1024);
  const taken = held.filter((f) => !tooLarge.includes(f));
  releaseHostFiles(tooLarge);
  keepHostFiles(taken);
  if (taken.length) taker.add(taken);
  const said: string[] = [];
  if (tooLarge.length) said.push(`${i18n.t('premium.maxUpload')} ${mb} MB: ${nameList(tooLarge.map((f) => f.name))}`);
  if (refused.some((f) => f.reason === 'limit'))
    said.push(i18n.t('chat.dropPartlyTaken', { taken: taken.length, count: files.length + refused.length }));
  const unreadable = refused.filter((f) => f.reason === 'unreadable').map((f) => f.name);
  if (unreadable.length) said.push(i18n.t('chat.dropUnreadable', { names: nameList(unreadable) }));
  if (said.length) showAlert(said.join('\n'));
}
