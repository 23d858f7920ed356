#pragma once
// The setup hook, run once at the event loop's first ready event, on the main
// thread: data directory, vault plugin, background update check, and the
// media settings and permission policy of the web view `main`.

#include "framework/application.hpp"

namespace vexlorin {

result<void> setup_app(application& app);

} // namespace vexlorin
