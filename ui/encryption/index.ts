// ui/encryption — device verification by emoji and QR code, sessions, key
// backup and recovery keys.
//
// Its public face: later areas import only this module and './types'. The
// QR code modules are loaded on first use and are never exported here.

export { useDeviceVerificationStore, checkOwnDeviceVerified, requestOwnUserVerification } from './verification-store';
export { SessionsTab } from './views/sessions-tab';
