// Named registrations that one area makes for another: stores in the start-up
// order, sign-out steps, slots the layouts render. Each name is registered
// once; a second registration is a wiring fault and throws, instead of
// silently replacing the first (which would make the outcome depend on the
// order in which modules are imported).
//
// A stand-in keeps a name working until its real owner lands (or in a test
// page that leaves the owner out). It never replaces a real registration, and
// the real one replaces it only when it says so (`replaceStandIn`).

interface Entry<V> {
  value: V;
  standIn: boolean;
}

export class Registry<N extends string, V> {
  private readonly entries = new Map<N, Entry<V>>();

  /** `what` names the kind of entry in error texts ("store", "panel"). */
  constructor(private readonly what: string) {}

  /** Registers `name`; throws when anything, stand-in or not, is registered under it. */
  register(name: N, value: V): void {
    const entry = this.entries.get(name);
    if (entry?.standIn) throw new Error(`${this.what} "${name}" has a stand-in: its owner registers with replaceStandIn`);
    if (entry) throw new Error(`${this.what} "${name}" is registered twice`);
    this.entries.set(name, { value, standIn: false });
  }

  /** Registers a stand-in for `name` unless its real owner has registered already. */
  registerStandIn(name: N, value: V): void {
    const entry = this.entries.get(name);
    if (entry && !entry.standIn) return;
    if (entry) throw new Error(`${this.what} "${name}" has a stand-in already`);
    this.entries.set(name, { value, standIn: true });
  }

  /** Registers the real `name` in place of its stand-in (or of nothing); throws over a real one. */
  replaceStandIn(name: N, value: V): void {
    if (this.entries.get(name)?.standIn === false) throw new Error(`${this.what} "${name}" is registered twice`);
    this.entries.set(name, { value, standIn: false });
  }

  get(name: N): V | undefined {
    return this.entries.get(name)?.value;
  }
}

/** A registry with one entry: a slot that one area fills for another. */
export class Slot<V> {
  private readonly registry = new Registry<string, V>('slot');

  /** `name` names the slot in error texts ("session"). */
  constructor(private readonly name: string) {}

  provide(value: V): void {
    this.registry.register(this.name, value);
  }

  provideStandIn(value: V): void {
    this.registry.registerStandIn(this.name, value);
  }

  replaceStandIn(value: V): void {
    this.registry.replaceStandIn(this.name, value);
  }

  get(): V | undefined {
    return this.registry.get(this.name);
  }
}
