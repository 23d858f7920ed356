// Files dropped onto the desktop host's window. The web engine gives the
// page's drop handlers no files from the desktop, so the host reports the drop
// itself ("file-drop": where, and each file's one-time address on the page's
// own origin) and the composer under that point reads them from there.

import { listenHost } from '@/shell/host/host-bridge';
import { rememberHostFile } from '@/shell/host/host-file';

interface DroppedFile {
  url: string;
  name: string;
  type: string;
  /** The host's handle for sending the file from disk itself. */
  upload?: unknown;
}

interface FileDrop {
  x: number;
  y: number;
  files: DroppedFile[];
}

function isFileDrop(v: unknown): v is FileDrop {
  const d = v as FileDrop | null;
  return (
    typeof d === 'object' &&
    d !== null &&
    Number.isFinite(d.x) &&
    Number.isFinite(d.y) &&
    Array.isArray(d.files) &&
    d.files.every((f) => typeof f?.url === 'string' && f.url.startsWith('/__dropped/') && typeof f.name === 'string' && typeof f.type === 'string')
  );
}

async function readFiles(files: DroppedFile[]): Promise<File[]> {
  const read: File[] = [];
  for (const f of files) {
    try {
      const res = await fetch(f.url, { cache: 'no-store' });
      if (!res.ok) throw new Error(`status ${res.status}`);
      const file = new File([await res.blob()], f.name, { type: f.type });
      if (typeof f.upload === 'string' && f.upload) rememberHostFile(file, f.upload);
      read.push(file);
    } catch (err) {
      console.error('Failed to read dropped file:', f.name, err);
    }
  }
  return read;
}

/**
 * Listens for files dropped from the desktop onto the host's window; those
 * that land inside `zone()` are read and handed to `add`. Returns the
 * function that stops listening (nothing happens outside the host).
 */
export function listenForDroppedFiles(zone: () => Element | null, add: (files: File[]) => void): () => void {
  return listenHost<unknown>('file-drop', (e) => {
    if (!isFileDrop(e.payload)) return;
    const { x, y, files } = e.payload;
    const el = zone();
    const at = document.elementFromPoint(x, y);
    if (!el || !at || !el.contains(at)) return;
    void readFiles(files).then((read) => {
      if (read.length) add(read);
    });
  });
}
