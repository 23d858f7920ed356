#pragma once
// Everything compiled in that the host builds once at start-up.

#include "asset_table.hpp"
#include "capabilities.hpp"
#include "config.hpp"

namespace vexlorin::manifest {

struct AppContext {
    Config config;
    CapabilitySet capabilities;
    const AssetTable* assets = nullptr;
};

// Throws only on a build mistake (a malformed compiled constant).
AppContext build_app_context();

} // namespace vexlorin::manifest
