#pragma once
// The IPC bridge: a script injected at document start into host-served pages
// defines __HOST_BRIDGE__; its calls arrive here as script messages and are
// routed through application::dispatch.

#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace vexlorin {

class application;

void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, application& app);

// Whether a page address belongs to the host's own origin.
bool is_host_served(const std::string& uri);

// The page-side script, for tests.
const char* bridge_script();

} // namespace vexlorin
