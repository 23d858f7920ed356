// Rules of the quick profile dialog and of the leave text.

export const AVATAR_MAX_BYTES = 10 * 1024 * 1024;

export type AvatarRefusal = 'errors.pleaseSelectImage' | 'errors.imageUnder10Mb';

/** Why a chosen file may not become the avatar (the text key), or null when it may. */
export function avatarRefusal(file: { type: string; size: number }): AvatarRefusal | null {
  if (!file.type.startsWith('image/')) return 'errors.pleaseSelectImage';
  if (file.size > AVATAR_MAX_BYTES) return 'errors.imageUnder10Mb';
  return null;
}

/** The dialog has something to save: a changed name or avatar. */
export function profileChanged(name: string, avatar: string | null, currentName: string, currentAvatar: string | null): boolean {
  return name.trim() !== currentName || avatar !== currentAvatar;
}

/**
 * A translated text split around one placeholder, so a value can be drawn
 * between the parts as an element of its own (never parsed as markup). The
 * text is made with `marker` as the placeholder's value; without the marker
 * the whole text is `before`.
 */
export function splitAround(text: string, marker: string): { before: string; after: string } {
  const at = text.indexOf(marker);
  if (at < 0) return { before: text, after: '' };
  return { before: text.slice(0, at), after: text.slice(at + marker.length) };
}
