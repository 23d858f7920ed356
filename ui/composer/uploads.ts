// Uploading one pending file and posting its message. In a room with
// encryption the file goes up encrypted and the message carries its key.

import type { MatrixClient } from 'matrix-js-sdk';
import { msgtypeOf } from './logic/content';
import { encryptAttachment, encryptedFileInfo } from './logic/attachment-crypto';
import { getStateEvent } from '@/sync';
import { uploadMedia } from '@/media';
import { outboxSendMessage } from './outbox';
import { getHostBridge } from '@/shell/host/host-bridge';
import { HostFile, HostFileBody, hostFileChanged, hostFileRecord } from '@/shell/host/host-file';
import { i18n } from '@/shell/i18n/localisation';

export const PROBE_TIMEOUT_MS = 10_000;

/** Uploads through the media layer; answers the content URI. */
async function uploadContent(
  client: MatrixClient,
  data: Blob | ArrayBuffer | HostFileBody,
  opts: { name?: string; type: string; signal?: AbortSignal },
): Promise<string> {
  const res = await uploadMedia(client, data, opts);
  return res.content_uri;
}

/** The natural size of an image file; 0 and 0 when it cannot be decoded within 10 s. */
export function probeImageSize(file: Blob): Promise<{ width: number; height: number }> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    let done = false;
    const finish = (width: number, height: number) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      URL.revokeObjectURL(url);
      resolve({ width, height });
    };
    const timer = setTimeout(() => finish(0, 0), PROBE_TIMEOUT_MS);
    img.onload = () => finish(img.naturalWidth, img.naturalHeight);
    img.onerror = () => finish(0, 0);
    img.src = url;
  });
}

export function isRoomEncrypted(client: MatrixClient, roomId: string): boolean {
  return Boolean(getStateEvent(client, roomId, 'm.room.encryption'));
}

/**
 * Uploads the file and posts one message for it to the room. Once the signal
 * is aborted the upload is cancelled and nothing is posted.
 */
export async function uploadAndPost(client: MatrixClient, roomId: string, file: File | HostFile, signal?: AbortSignal): Promise<void> {
  const mimeType = file.type || 'application/octet-stream';
  const msgtype = msgtypeOf(mimeType);
  const info: Record<string, unknown> = { mimetype: mimeType, size: file.size };
  const content: Record<string, unknown> = { msgtype, body: file.name };
  const encrypted = isRoomEncrypted(client, roomId);
  if (file instanceof HostFile) {
    // The host has the file on disk: it reads, encrypts, hashes and sends it
    // itself, and hands back only what the message needs.
    const body = new HostFileBody(file.handle, encrypted);
    let url: string;
    try {
      url = await uploadContent(client, body, encrypted ? { type: 'application/octet-stream', signal } : { name: file.name, type: mimeType, signal });
    } catch (err) {
      // The host's own reason, when the file on disk is to blame, reads
      // better than the request's.
      if (!signal?.aborted && (await hostFileChanged(getHostBridge(), body))) throw new Error(i18n.t('chat.fileChangedWhileSending'), { cause: err });
      throw err;
    }
    const record = await hostFileRecord(getHostBridge(), body);
    if (encrypted) {
      if (!record.key || !record.iv) throw new Error('the host sent the file unencrypted');
      content.file = { url, ...encryptedFileInfo(record.key, record.iv, record.sha256) };
    } else {
      content.url = url;
    }
  } else if (encrypted) {
    const { data, info: keys } = await encryptAttachment(await file.arrayBuffer());
    // The bytes themselves, not wrapped in a Blob: the web view reads a Blob
    // back slowly (seconds for a large file).
    signal?.throwIfAborted();
    const url = await uploadContent(client, data, { type: 'application/octet-stream', signal });
    content.file = { url, ...keys };
  } else {
    content.url = await uploadContent(client, file, { name: file.name, type: mimeType, signal });
  }
  if (msgtype === 'm.image') {
    // A held image is read for its size only when it is small enough.
    const bytes = file instanceof HostFile ? await file.read() : file;
    const { width, height } = bytes ? await probeImageSize(bytes) : { width: 0, height: 0 };
    info.w = width;
    info.h = height;
  }
  content.info = info;
  signal?.throwIfAborted();
  await outboxSendMessage(client, roomId, content);
}
