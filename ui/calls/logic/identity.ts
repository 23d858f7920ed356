// Conferencing identities and call-member state keys to Matrix user ids.

/**
 * The user id inside a conferencing identity (user id, ":", device id): the
 * identity up to its last colon when it has at least two, else the whole
 * identity. Cutting at the last colon keeps a server name's port (or an IPv6
 * server name) inside the user id; device ids carry no colon.
 */
export function userIdFromIdentity(identity: string): string {
  const first = identity.indexOf(':');
  const last = identity.lastIndexOf(':');
  if (first < 0 || first === last) return identity;
  return identity.slice(0, last);
}

/**
 * The user a call-member state key names: "_@user:server_DEVICE_m.call" gives
 * "@user:server"; a legacy key that is a plain user id gives itself; any other
 * key gives null.
 */
export function parseCallMemberStateKey(key: string): string | null {
  if (key.startsWith('_@')) {
    const rest = key.slice(1);
    const colon = rest.indexOf(':');
    if (colon < 0) return null;
    const underscore = rest.indexOf('_', colon);
    return underscore < 0 ? rest : rest.slice(0, underscore);
  }
  if (key.startsWith('@')) return key;
  return null;
}
