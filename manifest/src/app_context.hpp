#pragma once
// Everything compiled in that the host builds once at start-up.

#include "asset_table.hpp"
#include "capabilities.hpp"
#include "config.hpp"

namespace vexlorin::manifest {

struct app_context {
    manifest::config config;
    capability_set capabilities;
    const asset_table* assets = nullptr;
};

// Throws only on a build mistake (a malformed compiled constant).
app_context build_app_context();

} // namespace vexlorin::manifest
