#pragma once
// Process start-up: plugins, dispatcher and setup hook, the application
// context, the application itself, then the GTK event loop.

#include <string>
#include <string_view>

namespace vexlorin {

// The troubleshooting report written when the application cannot be built.
std::string start_failure_report(std::string_view error_text, bool wsl_detected);

// Does not return while the application runs; returns the exit status.
int run();

} // namespace vexlorin
