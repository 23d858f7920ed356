// Files the host can send itself. A file dropped onto the window comes with a
// handle from the host; a request whose body is a HostFileBody has the host
// read that file from disk and send it as it reads (encrypted when asked),
// so the page never holds its bytes. The record of what was sent (its hash,
// and its key when encrypted) is collected afterwards.

import { HostError, invokeOn, type HostBridge, type HostUploadRecord } from './host-bridge';

const handles = new WeakMap<Blob, string>();

/** Notes the host's handle of a file the page also holds. */
export function rememberHostFile(file: Blob, handle: string): void {
  handles.set(file, handle);
}

/** The host's handle of `file`, if the host can send it itself. */
export function hostFileHandle(file: Blob): string | undefined {
  return handles.get(file);
}

/** A request body the host reads from disk; `upload` is set once it is under way. */
export class HostFileBody {
  upload: number | null = null;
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
 * file whole as it was when it was dropped (it became shorter, or could no
 * longer be read, while it went out), which no retry of the request mends.
 */
export async function hostFileChanged(bridge: HostBridge | null, body: HostFileBody): Promise<boolean> {
  if (body.upload === null) return false;
  const record = await invokeOn(bridge, 'plugin:http|upload_file_record', { upload: body.upload });
  return !record.ok && record.kind === 'unavailable';
}
