// Files the host can send itself. A file dropped onto the window is held open
// by the host and comes to the page as a HostFile: its name, type, size and
// the host's handle, without its bytes. A request whose body is a
// HostFileBody has the host read that file from disk and send it as it reads
// (encrypted when asked), so the page never holds its bytes. The record of
// what was sent (its hash, and its key when encrypted) is collected
// afterwards.

import { HostError, invokeHost, invokeOn, type HostBridge, type HostUploadRecord } from './host-bridge';

/** The most the page reads of a held file, for a preview or an image's size. */
export const HOST_FILE_READ_LIMIT = 20 * 1024 * 1024;

/** A file the host holds open for the page. */
export class HostFile {
  private bytes: Promise<Blob | null> | null = null;
  constructor(
    readonly name: string,
    readonly type: string,
    readonly size: number,
    /** The host's handle for sending it. */
    readonly handle: string,
    /** Its one-time address on the page's own origin. */
    private readonly url: string,
  ) {}

  /** Its bytes, read once, when it is at most HOST_FILE_READ_LIMIT bytes; null when larger or unreadable. */
  read(): Promise<Blob | null> {
    if (this.size > HOST_FILE_READ_LIMIT) return Promise.resolve(null);
    this.bytes ??= (async () => {
      try {
        const res = await fetch(this.url, { cache: 'no-store' });
        if (!res.ok) throw new Error(`status ${res.status}`);
        return await res.blob();
      } catch (err) {
        console.error('Failed to read dropped file:', this.name, err);
        return null;
      }
    })();
    return this.bytes;
  }
}

/** Has the host hold these files past the next drop, until they are released. */
export function keepHostFiles(files: readonly HostFile[]): void {
  if (files.length) void invokeHost('plugin:http|keep_files', { files: files.map((f) => f.handle) });
}

/** Lets the host close these files: they are sent, removed or not wanted. */
export function releaseHostFiles(files: readonly HostFile[]): void {
  if (files.length) void invokeHost('plugin:http|release_files', { files: files.map((f) => f.handle) });
}

/** A request body the host reads from disk; `upload` is set once it is under way. */
export class HostFileBody {
  upload: number | null = null;
  /** Set when the host would not start sending it: the file is no longer as it was dropped. */
  changed = false;
  constructor(
    readonly handle: string,
    readonly encrypt: boolean,
  ) {}
}

/** What the host sent for `body`, once its request answered; given once. */
export async function hostFileRecord(bridge: HostBridge | null, body: HostFileBody): Promise<HostUploadRecord> {
  if (body.upload === null) throw new Error('the file was not sent');
  const record = await invokeOn(bridge, 'plugin:http|upload_file_record', { upload: body.upload });
  if (!record.ok) throw new HostError(record);
  return record.value;
}

/**
 * After the request for `body` failed: true when the host could not send the
 * file whole as it was when it was dropped (its length changed before it went
 * out, it became shorter, or could no longer be read, on the way), which no
 * retry of the request mends.
 */
export async function hostFileChanged(bridge: HostBridge | null, body: HostFileBody): Promise<boolean> {
  if (body.changed) return true;
  if (body.upload === null) return false;
  const record = await invokeOn(bridge, 'plugin:http|upload_file_record', { upload: body.upload });
  return !record.ok && record.kind === 'unavailable';
}
