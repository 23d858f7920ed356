// Which state events a settings save writes, in the order it writes them.

import { POWER_LEVEL_MODERATOR } from '@/sync';

export const ACCESS_EVENT_TYPE = 'org.vexlorin.room.access';

export interface StateWrite {
  type: string;
  content: Record<string, unknown>;
}

/** The who-can-view levels a channel offers, lowest first. */
export const VIEW_LEVELS = [0, 25, 50, 100] as const;

function objectOf(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/**
 * The level a channel's dialog starts from: its access event's
 * `minPowerLevelToView` when that is one of the offered levels, else
 * Moderator for an invite-only room and everyone for any other join rule.
 */
export function initialViewLevel(joinRules: unknown, access: unknown): number {
  const stored = objectOf(access)?.minPowerLevelToView;
  if (typeof stored === 'number' && (VIEW_LEVELS as readonly number[]).includes(stored)) return stored;
  return objectOf(joinRules)?.join_rule === 'invite' ? POWER_LEVEL_MODERATOR : 0;
}

export interface RoomForm {
  name: string;
  topic: string;
  viewLevel: number;
}

export interface RoomBaseline {
  name: string;
  topic: string | null;
  viewLevel: number;
  /** Spaces and direct messages have no who-can-view level. */
  hasViewLevel: boolean;
}

/**
 * The writes of a room settings save: the name and topic when they differ
 * (as typed, not trimmed); the join rule and the access level only when the
 * who-can-view level was changed, so a restricted or knock room keeps its rule.
 */
export function roomSaveWrites(form: RoomForm, base: RoomBaseline): StateWrite[] {
  const writes: StateWrite[] = [];
  if (form.name !== base.name) writes.push({ type: 'm.room.name', content: { name: form.name } });
  if (form.topic !== (base.topic ?? '')) writes.push({ type: 'm.room.topic', content: { topic: form.topic } });
  if (base.hasViewLevel && form.viewLevel !== base.viewLevel) {
    writes.push({ type: 'm.room.join_rules', content: { join_rule: form.viewLevel > 0 ? 'invite' : 'public' } });
    writes.push({ type: ACCESS_EVENT_TYPE, content: { minPowerLevelToView: form.viewLevel } });
  }
  return writes;
}

export interface SpaceForm {
  name: string;
  description: string;
  pendingIcon: string | null;
}

/** The writes of a space settings save: trimmed name and description when they differ, then a pending icon. */
export function spaceSaveWrites(form: SpaceForm, base: { name: string; topic: string | null }): StateWrite[] {
  const writes: StateWrite[] = [];
  const name = form.name.trim();
  const description = form.description.trim();
  if (name !== base.name) writes.push({ type: 'm.room.name', content: { name } });
  if (description !== (base.topic ?? '')) writes.push({ type: 'm.room.topic', content: { topic: description } });
  if (form.pendingIcon) writes.push({ type: 'm.room.avatar', content: { url: form.pendingIcon } });
  return writes;
}

/** The first event type the user may not send, or null when every write is allowed. */
export function firstRefused(types: readonly string[], maySend: (type: string) => boolean): string | null {
  return types.find((type) => !maySend(type)) ?? null;
}
