#pragma once
// The host's own commands, answered without a capability grant.

#include "framework/plugin.hpp"

namespace vexlorin {

command_fn make_command_dispatcher();

} // namespace vexlorin
