// The name offered in the save dialog for an attachment: the base name of
// its body, as another user wrote it. No directories, no leading dots (a
// hidden file), no control or bidirectional-override characters (a name
// that reads differently from what it is); "download" when nothing is left.

// C0/C1 controls, and the bidirectional marks, embeddings, overrides and isolates.
const UNSAFE = /[\p{Cc}\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;
const MAX_NAME = 200;

export interface SaveName {
  name: string;
  /** The text after the name's last ".", or null when it has none. */
  extension: string | null;
}

export function attachmentSaveName(body: string | null | undefined): SaveName {
  let name = (body ?? '').replace(UNSAFE, '');
  name = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  name = name.trim().replace(/^\.+/, '').trim();
  if (name.length > MAX_NAME) {
    const dot = name.lastIndexOf('.');
    const ext = dot > 0 && name.length - dot <= 16 ? name.slice(dot) : '';
    name = name.slice(0, MAX_NAME - ext.length) + ext;
  }
  if (!name) name = 'download';
  const dot = name.lastIndexOf('.');
  const extension = dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1) : null;
  return { name, extension };
}

/** The lightbox's suggested name: the alt text with every character outside [A-Za-z0-9._-] as "_", ".png" added without a dot. */
export function imageSaveName(alt: string | null | undefined): { name: string; extension: string } {
  const text = alt || 'image';
  let name = text.replace(/[^A-Za-z0-9._-]/g, '_');
  if (!name.includes('.')) name += '.png';
  const extension = alt && alt.includes('.') ? alt.slice(alt.lastIndexOf('.') + 1) : 'png';
  return { name, extension };
}
