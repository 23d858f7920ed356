// ui/settings — the settings page and its tabs.
//
// Its public face: later areas import only this module. The settings page's
// module is loaded on first use (register.ts) and is never exported here;
// what is exported (the form rows, the profile editor) is shared with the
// administration dialogs.

export { avatarRefusal, isChanged } from './logic/profile';
export { ToggleRow } from './views/forms';
export { useProfileEditor } from './views/use-profile-editor';
export { provideVerificationTab } from './tab-slots';
