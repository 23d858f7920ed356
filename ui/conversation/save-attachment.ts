// Saving an attachment to disk under the base name of its body.

import { attachmentSaveName, fetchMediaBlob, saveBlob } from '@/media';

/** Fetches (and decrypts) the whole attachment and saves it; false when the dialog was cancelled. Failures throw. */
export async function saveAttachment(
  url: string,
  file: Record<string, unknown> | null,
  mimetype: string | null,
  body: string,
  fetchFailure: string,
): Promise<boolean> {
  const blob = await fetchMediaBlob(url, file, mimetype);
  if (!blob) throw new Error(fetchFailure);
  const { name, extension } = attachmentSaveName(body);
  return saveBlob(blob, name, extension ? { name: 'File', extensions: [extension] } : null);
}
