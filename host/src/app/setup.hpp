#pragma once
// The setup hook, run once at the event loop's first ready event.

#include "application.hpp"

namespace vexlorin {

result<void> setup_app(application& app);

} // namespace vexlorin
