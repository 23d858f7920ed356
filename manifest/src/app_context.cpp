/*
 * Assembles the start-up context from the compiled config, capabilities and embedded asset table.
 */
#include "app_context.hpp"

namespace vexlorin::manifest {

app_context build_app_context() {
    app_context ctx;
    ctx.config = build_config();
    ctx.capabilities = build_capabilities();
    ctx.assets = &embedded_asset_table();
    return ctx;
}

} // namespace vexlorin::manifest
