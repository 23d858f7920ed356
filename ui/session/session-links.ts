// Where later areas hook into the session, without the session importing
// them (they come later in the build order):
//   - the room model provides its client listeners and sync state
//     (`provideRoomModel`, room-model.ts);
//   - the media loader provides the address of the user's own picture
//     (`provideThumbnailAddress`, media-address.ts);
//   - areas register their calls and store resets in the sign-out sequence
//     (`registerSignOutCall`, `registerSessionStore`, sign-out.ts), by the
//     names that sequence lists.
// Each name is registered once; a second registration throws.
// Part of the session's public face: later areas import these from '@/session'.

export * from './room-model';
export { registerSessionStore, registerSignOutCall, SESSION_STORES, SIGN_OUT_CALLS, type SessionStoreName, type SignOutCall } from './sign-out';
export { provideThumbnailAddress, type ThumbnailAddress } from './media-address';
