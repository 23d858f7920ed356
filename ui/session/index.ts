// ui/session — signing in and registering, the one Matrix client of the
// window, the signed-in user's own profile as it changes, session restore
// and sign-out.
//
// Its public face: later areas import only this module (and './types' where
// there is one). session-links.ts is part of it: later areas register their
// stores, sign-out steps and the room model through it (re-exported here).

export { useAuthStore } from './auth-store';
export { getClient, useMatrixClient, cacheSecretStorageKey } from './matrix-client';
export { registeredSignOutStep, SIGN_OUT_CALLS } from './sign-out';
export { registerSessionStore, registerSignOutCall, provideRoomModel, provideThumbnailAddress } from './session-links';
export { getHttpFetch } from './http-fetch';
export { sessionKeptInMemory } from './memory-mode';
export { serverNotReached } from './logic/failure-reason';
export { useFollowedProfile, refreshOwnProfile, type FollowedProfile } from './own-profile';
