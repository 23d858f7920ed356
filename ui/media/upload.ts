import { MediaPrefix, Method, type MatrixClient, type UploadResponse } from 'matrix-js-sdk';
import type { HostFileBody } from '@/shell/host/host-file';

/**
 * Uploads to the media repository through the client's own fetch: in the
 * desktop host that is the host's HTTP client (its TLS trust, any port), where
 * the library's own upload would take the web view's XMLHttpRequest, which the
 * page policy refuses for a homeserver on a port other than 443. A
 * HostFileBody has the host send the file from disk.
 */
export function uploadMedia(
  client: MatrixClient,
  data: Blob | ArrayBuffer | HostFileBody,
  opts: { name?: string; type: string; signal?: AbortSignal },
): Promise<UploadResponse> {
  // The library hands any body that is not a plain object to fetch as it is.
  return client.http.authedRequest<UploadResponse>(Method.Post, '/upload', opts.name ? { filename: opts.name } : {}, data as Blob | ArrayBuffer, {
    prefix: MediaPrefix.V3,
    headers: { 'Content-Type': opts.type },
    ...(opts.signal ? { abortSignal: opts.signal } : {}),
  });
}
