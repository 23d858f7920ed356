// Closing the database connections the encryption engine leaves open.
//
// IndexedDB deletes a database only once every connection to it has closed;
// until then the deletion waits ("blocked"). The encryption engine offers no
// way to close its store: stopping the client closes the engine, but its
// connection stays open while any object of the engine that reaches the
// store is alive, and after a verification the request and its emoji
// comparison are, until the garbage collector takes them, long after the
// client stopped. So the page replaces `indexedDB.open`, keeps every
// connection opened through it from then on, and closes what it still holds
// of a database right before deleting it (a database is deleted only once
// its session is over).
//
// It can go once the engine lets go of its store when it is closed, whatever
// of it is still referenced: then the test beside this file (a sign-out
// right after an emoji verification deletes the encryption database) passes
// without it.

// Every connection opened through a watched IndexedDB and not closed yet, by
// database name.
const held = new WeakMap<IDBFactory, Map<string, Set<IDBDatabase>>>();

function hold(connections: Map<string, Set<IDBDatabase>>, name: string, db: IDBDatabase): void {
  const open = connections.get(name) ?? new Set<IDBDatabase>();
  connections.set(name, open);
  open.add(db);
  const release = () => {
    open.delete(db);
    if (open.size === 0 && connections.get(name) === open) connections.delete(name);
  };
  const close = db.close.bind(db);
  db.close = () => {
    release();
    close();
  };
  db.addEventListener('close', release);
}

/**
 * Keeps track of the connections opened through `factory` from now on (the
 * session's stores open theirs when its client starts), so that a deletion
 * can close them. Once per factory.
 */
export function watchDatabaseConnections(factory: IDBFactory | undefined = globalThis.indexedDB): void {
  if (!factory || held.has(factory)) return;
  const connections = new Map<string, Set<IDBDatabase>>();
  held.set(factory, connections);
  const open = factory.open.bind(factory);
  factory.open = (name: string, version?: number) => {
    const request = version === undefined ? open(name) : open(name, version);
    request.addEventListener('success', () => hold(connections, name, request.result));
    return request;
  };
}

/** Closes what this page still holds open of the database `name`. */
export function closeHeldConnections(factory: IDBFactory, name: string): void {
  for (const db of [...(held.get(factory)?.get(name) ?? [])]) {
    try {
      db.close();
    } catch (err) {
      console.warn(`Could not close a connection to the database "${name}":`, err);
    }
  }
}
