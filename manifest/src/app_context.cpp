#include "app_context.hpp"

namespace vexlorin::manifest {

AppContext build_app_context() {
    AppContext ctx;
    ctx.config = build_config();
    ctx.capabilities = build_capabilities();
    ctx.assets = &embedded_asset_table();
    return ctx;
}

} // namespace vexlorin::manifest
