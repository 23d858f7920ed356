// The slots that later areas fill for the navigation views: the call
// controls and voice occupancy (ui/calls), the staff status (ui/identity) and
// "Mark as Read" (ui/conversation), each with what a page without that area
// shows.

import { useMemo } from 'react';
import { Slot } from '@/shell/slots/registry';

// --- calls (ui/calls: CallStore) -----------------------------------------------

export type ConnectionState = 'disconnected' | 'connecting' | 'connected';

/** One person in a call, or in a voice channel's occupancy (`feedId` null). */
export interface CallParticipant {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  isSpeaking: boolean;
  isAudioMuted: boolean;
  isVideoMuted: boolean;
  /** "lk:" + conferencing identity for a call participant; null for occupancy. */
  feedId: string | null;
}

export interface CallControls {
  activeCallRoomId: string | null;
  connectionState: ConnectionState;
  isMicMuted: boolean;
  isDeafened: boolean;
}

/** The part of CallStore's state and actions that the user panel and the channel list read and call. */
export interface CallControlsState extends CallControls {
  /** The running call's participants by feed, local first. */
  participants: ReadonlyMap<string, CallParticipant>;
  /** Who is in each voice channel, by room id. */
  participantsByRoom: ReadonlyMap<string, readonly CallParticipant[]>;
  toggleMic(): unknown;
  toggleDeafen(): unknown;
  leaveCall(): unknown;
}

/** What ui/calls offers the user panel and the channel list; it plugs its store in with `provideCallControls`. */
export interface CallControlsLink {
  /** A selector hook on CallStore. */
  use<T>(select: (state: CallControlsState) => T): T;
  /** CallStore's current state, for its actions. */
  get(): CallControlsState;
}

const NOBODY: readonly CallParticipant[] = [];

// Without the calls area (a page that leaves it out) no call runs, nobody is in a voice channel and the switches do nothing.
const NO_CALL: CallControlsState = {
  activeCallRoomId: null,
  connectionState: 'disconnected',
  isMicMuted: false,
  isDeafened: false,
  participants: new Map(),
  participantsByRoom: new Map(),
  toggleMic() {},
  toggleDeafen() {},
  leaveCall() {},
};
const NO_CALL_LINK: CallControlsLink = { use: (select) => select(NO_CALL), get: () => NO_CALL };

const callControls = new Slot<CallControlsLink>('call controls');

/** Plugs CallStore in; call before the first render. A second call throws. */
export function provideCallControls(link: CallControlsLink): void {
  callControls.provide(link);
}

const controls = () => callControls.get() ?? NO_CALL_LINK;

export function useCallControls(): CallControls {
  // The link is fixed before the first render, so the hooks run in the same order every time.
  const link = controls();
  const activeCallRoomId = link.use((s) => s.activeCallRoomId);
  const connectionState = link.use((s) => s.connectionState);
  const isMicMuted = link.use((s) => s.isMicMuted);
  const isDeafened = link.use((s) => s.isDeafened);
  return useMemo(() => ({ activeCallRoomId, connectionState, isMicMuted, isDeafened }), [activeCallRoomId, connectionState, isMicMuted, isDeafened]);
}

export interface ActiveCall {
  activeCallRoomId: string | null;
  connectionState: ConnectionState;
  /** Participants of the running call, local first. */
  participants: readonly CallParticipant[];
}

export function useActiveCall(): ActiveCall {
  const link = controls();
  const activeCallRoomId = link.use((s) => s.activeCallRoomId);
  const connectionState = link.use((s) => s.connectionState);
  const map = link.use((s) => s.participants);
  const participants = useMemo(() => [...map.values()], [map]);
  return useMemo(() => ({ activeCallRoomId, connectionState, participants }), [activeCallRoomId, connectionState, participants]);
}

/**
 * Whether the user's call is connected in the room: one boolean per row, so a
 * row redraws only when its own answer changes, not with every change of the
 * call's roster.
 */
export function useConnectedHere(roomId: string): boolean {
  return controls().use((s) => s.activeCallRoomId === roomId && s.connectionState === 'connected');
}

/** Who is in a voice channel. */
export function useVoiceOccupancy(roomId: string): readonly CallParticipant[] {
  return controls().use((s) => s.participantsByRoom.get(roomId)) ?? NOBODY;
}

export function toggleMic(): void {
  void controls().get().toggleMic();
}
export function toggleDeafen(): void {
  void controls().get().toggleDeafen();
}
export function leaveCall(): void {
  void controls().get().leaveCall();
}

// --- identity (ui/identity: StaffStore, checkStaffStatus) ----------------------

export interface StaffStatus {
  isStaff: boolean;
  staffRole: string | null;
}

const NOT_STAFF: StaffStatus = { isStaff: false, staffRole: null };

/** What ui/identity offers the user panel; it plugs itself in with `provideStaffLink`. */
export interface StaffLink {
  /** StaffStore's `isStaff` (true only) and `staffRole`. */
  useStaffStatus(): StaffStatus;
  /** StaffStore's `checkStaffStatus` for the signed-in user. */
  checkStaffStatus(): void;
}

const staffLink = new Slot<StaffLink>('staff');

/** Plugs the identity area in; call before the first render. A second call throws. */
export function provideStaffLink(link: StaffLink): void {
  staffLink.provide(link);
}

// Without the identity area (a page that leaves it out) nobody is staff.
export function useStaffStatus(): StaffStatus {
  const link = staffLink.get();
  return link ? link.useStaffStatus() : NOT_STAFF;
}

export function checkStaffStatus(_userId: string): void {
  staffLink.get()?.checkStaffStatus();
}

// The staff admin panel's address: the identity-verification service's base address.
export const STAFF_PANEL_URL = __IDENTITY_SERVICE_URL__;

// --- conversation (ui/conversation: read receipts) -------------------------------

/** "Mark as Read" of a room: true when it was done (the client knows the room). */
export type MarkRoomRead = (roomId: string) => boolean;

const markRead = new Slot<MarkRoomRead>('mark read');

/** Plugs the conversation area's read receipts in; call before the first render. A second call throws. */
export function provideMarkRead(fn: MarkRoomRead): void {
  markRead.provide(fn);
}

// Without the conversation area (a page that leaves it out) nothing is marked.
export function markRoomRead(roomId: string): boolean {
  return markRead.get()?.(roomId) ?? false;
}
