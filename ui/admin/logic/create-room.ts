// What the create dialogs send: the createRoom bodies, the space link and the
// section placement of a new channel, and which writes into the space must be
// allowed before anything is sent.

import type { ChannelType } from '@/sync/types';

export type { ChannelType };

export const MEGOLM = 'm.megolm.v1.aes-sha2';
export const SPACE_CHILD_EVENT = 'm.space.child';
export const CATEGORIES_EVENT = 'org.vexlorin.space.categories';

export interface InitialStateEvent {
  type: string;
  state_key: string;
  content: Record<string, unknown>;
}

/**
 * The levels this program's channels and spaces give to moderation: the
 * Moderator role (25) may kick, ban and redact, as its description says,
 * where the server's defaults would ask for 50.
 */
export const MODERATION_OVERRIDE = Object.freeze({ kick: 25, ban: 25, redact: 25 });

export const ENCRYPTION_STATE: InitialStateEvent = { type: 'm.room.encryption', state_key: '', content: { algorithm: MEGOLM } };

/**
 * The server name of a Matrix user id: everything after its first colon, or
 * null when there is none. A homeserver may serve a name other than its own
 * host (delegation), so links name the server this way.
 */
export function serverNameOf(userId: string | null | undefined): string | null {
  if (!userId) return null;
  const at = userId.indexOf(':');
  if (at < 0) return null;
  const name = userId.slice(at + 1);
  return name === '' ? null : name;
}

export interface ChannelForm {
  name: string;
  topic: string;
  channelType: ChannelType;
  isPrivate: boolean;
  encrypted: boolean;
  /** The space the channel goes into, or null for a stand-alone room. */
  spaceId: string | null;
}

export interface CreateRoomBody {
  name?: string;
  topic?: string;
  visibility?: 'private' | 'public';
  preset?: 'private_chat' | 'public_chat' | 'trusted_private_chat';
  creation_content?: Record<string, unknown>;
  initial_state?: InitialStateEvent[];
  power_level_content_override?: Record<string, unknown>;
  invite?: string[];
  is_direct?: boolean;
}

/** Who may join: a private channel by invitation, an open one of a space by its members, else anyone. */
export function channelAccess(
  isPrivate: boolean,
  spaceId: string | null,
): { visibility: 'private' | 'public'; preset: 'private_chat' | 'public_chat'; joinRule: InitialStateEvent | null } {
  if (isPrivate) return { visibility: 'private', preset: 'private_chat', joinRule: null };
  if (spaceId) {
    return {
      visibility: 'private',
      preset: 'private_chat',
      joinRule: {
        type: 'm.room.join_rules',
        state_key: '',
        content: { join_rule: 'restricted', allow: [{ type: 'm.room_membership', room_id: spaceId }] },
      },
    };
  }
  return { visibility: 'public', preset: 'public_chat', joinRule: null };
}

/** The createRoom body of a new channel, its fields in the order they are sent. */
export function createChannelBody(form: ChannelForm): CreateRoomBody {
  const access = channelAccess(form.isPrivate, form.spaceId);
  const initialState: InitialStateEvent[] = [];
  if (form.encrypted) initialState.push(ENCRYPTION_STATE);
  if (access.joinRule) initialState.push(access.joinRule);
  const body: CreateRoomBody = { name: form.name.trim() };
  const topic = form.topic.trim();
  if (topic) body.topic = topic;
  body.visibility = access.visibility;
  body.preset = access.preset;
  body.initial_state = initialState;
  if (form.channelType === 'voice') body.creation_content = { type: 'io.element.video' };
  body.power_level_content_override = { ...MODERATION_OVERRIDE };
  return body;
}

/** The createRoom body of a new space. */
export function createSpaceBody(name: string): CreateRoomBody {
  return {
    name: name.trim(),
    visibility: 'private',
    preset: 'private_chat',
    creation_content: { type: 'm.space' },
    power_level_content_override: { events_default: 0, ...MODERATION_OVERRIDE },
  };
}

export interface CategoryLike {
  id: string;
  name: string;
  channelIds: string[];
}

/**
 * The space's categories with the room added to the chosen one, or null when
 * there is nothing to write: no section chosen, or none of that id (a space
 * without categories included). A room already in it is not added twice.
 */
export function categoriesWithRoom<C extends CategoryLike>(categories: readonly C[], categoryId: string, roomId: string): C[] | null {
  if (!categoryId || !categories.some((c) => c.id === categoryId)) return null;
  return categories.map((c) => (c.id === categoryId && !c.channelIds.includes(roomId) ? { ...c, channelIds: [...c.channelIds, roomId] } : c));
}

/** The steps of creating a channel, in order. */
export type ChannelStep = 'create' | 'link' | 'section';

/** What has been done so far for the channel the dialog is creating. */
export interface ChannelProgress {
  roomId: string | null;
  linked: boolean;
  placed: boolean;
}

export const NO_PROGRESS: ChannelProgress = { roomId: null, linked: false, placed: false };

/**
 * The steps still to run. A channel made by an earlier press is not made
 * again: a later press only finishes what that press left undone.
 */
export function remainingSteps(progress: ChannelProgress, inSpace: boolean, placing: boolean): ChannelStep[] {
  const steps: ChannelStep[] = [];
  if (!progress.roomId) steps.push('create');
  if (inSpace && !progress.linked) steps.push('link');
  if (inSpace && placing && !progress.placed) steps.push('section');
  return steps;
}

/** The state event types a run of these steps writes into the space. */
export function spaceWrites(steps: readonly ChannelStep[]): string[] {
  const types: string[] = [];
  if (steps.includes('link')) types.push(SPACE_CHILD_EVENT);
  if (steps.includes('section')) types.push(CATEGORIES_EVENT);
  return types;
}
