// ui/admin — the administration dialogs: room and space settings with
// custom emoji, creating channels, spaces and direct messages, leaving, the
// quick profile. Each dialog's module is loaded when it first opens
// (modal-modules.ts).
//
// Its public face: no later area uses it; ui/app imports its register.ts.
export {};
