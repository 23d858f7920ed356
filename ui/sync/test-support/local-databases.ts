// A stand-in for the session's database module (ui/session/local-databases.ts)
// in test pages that drive the room model without a signed-in session
// (testing/browser/harnesses/sync/stand-ins.ts): the page's databases are
// the harness's own, and a sign-out there deletes none of them.

export async function clearAllDatabases(): Promise<void> {}
