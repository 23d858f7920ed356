// Saving bytes to disk under a name the user confirms. In the desktop host:
// the native save dialog, then the host's file write to the chosen path. In a
// plain browser: a download under the offered name.

import { callHost, isHost } from '@/shell/host/host-bridge';

export interface SaveFilter {
  name: string;
  extensions: string[];
}

/** Saves the blob; false when the user cancelled the dialog. Failures throw. */
export async function saveBlob(blob: Blob, defaultPath: string, filter: SaveFilter | null): Promise<boolean> {
  if (isHost()) {
    const path = await callHost('plugin:dialog|save', { options: { defaultPath, ...(filter ? { filters: [filter] } : {}) } });
    if (path === null) return false;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    await callHost('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path) } });
    return true;
  }
  const url = URL.createObjectURL(new Blob([blob], { type: 'application/octet-stream' }));
  try {
    const a = document.createElement('a');
    a.href = url;
    a.download = defaultPath;
    a.rel = 'noopener';
    document.body.append(a);
    a.click();
    a.remove();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
  return true;
}
