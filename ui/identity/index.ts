// ui/identity — identity verification: a tab of the settings page and the
// staff status of the user panel, when the build names a verification
// service.
//
// Its public face: no later area uses it; ui/app imports its register.ts.
export {};
