// ui/landing — the landing page of the browser build, loaded only when it is
// shown.
//
// Its public face: no later area uses it; ui/app imports its register.ts.
export {};
