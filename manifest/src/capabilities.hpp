#pragma once
// Which plugin commands the page may call, and within which scopes.
// The full grant table is filled in with the IPC bridge.

namespace vexlorin::manifest {

struct CapabilitySet {};

CapabilitySet build_capabilities();

} // namespace vexlorin::manifest
