import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

// A session bus configuration without service directories: nothing is
// started on demand (no keyring, no accessibility bus), so a bus without a
// keyring really has no Secret Service and nothing outlives the bus.
const busConfig = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// Writes the configuration into `dir`; returns its path.
export function writeBusConfig(dir: string): string {
  const path = join(dir, 'session-bus.conf');
  writeFileSync(path, busConfig);
  return path;
}

// The bus daemon for dbus-run-session, with its own complaints (such as not
// being allowed to raise its file limit) kept out of the program's output.
export function writeQuietBusDaemon(dir: string): string {
  const path = join(dir, 'quiet-dbus-daemon');
  writeFileSync(path, '#!/bin/sh\nexec dbus-daemon "$@" 2>/dev/null\n', { mode: 0o755 });
  return path;
}
