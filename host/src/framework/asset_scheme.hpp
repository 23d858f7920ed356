#pragma once
// The host's own URL scheme: every request of the web view to the host's
// origin is answered from the asset table, off the main thread.

typedef struct _WebKitWebContext WebKitWebContext;

namespace vexlorin {

class application;

void register_asset_scheme(WebKitWebContext* context, application& app);

} // namespace vexlorin
