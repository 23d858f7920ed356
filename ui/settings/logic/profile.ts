// Rules of the profile tab's edits.

export const AVATAR_MAX_BYTES = 10 * 1024 * 1024;

export type AvatarRefusal = 'errors.pleaseSelectImage' | 'errors.imageUnder10Mb';

/** Why a chosen file may not become the avatar, or null when it may. */
export function avatarRefusal(file: { type: string; size: number }): AvatarRefusal | null {
  if (!file.type.startsWith('image/')) return 'errors.pleaseSelectImage';
  if (file.size > AVATAR_MAX_BYTES) return 'errors.imageUnder10Mb';
  return null;
}

export interface ProfileDraft {
  name: string;
  avatar: string | null;
}

/** What Save writes: only the fields that differ from the server's current values. */
export function profileWrites(draft: ProfileDraft, current: ProfileDraft): { name?: string; avatar?: string | null } {
  const writes: { name?: string; avatar?: string | null } = {};
  const name = draft.name.trim();
  if (name !== current.name) writes.name = name;
  if (draft.avatar !== current.avatar) writes.avatar = draft.avatar;
  return writes;
}

export function isChanged(draft: ProfileDraft, current: ProfileDraft): boolean {
  return draft.name.trim() !== current.name || draft.avatar !== current.avatar;
}

/** Save is offered only with a name that is not blank. */
export function canSave(draft: ProfileDraft): boolean {
  return draft.name.trim() !== '';
}
