#include "capabilities.hpp"

namespace vexlorin::manifest {

CapabilitySet build_capabilities() { return {}; }

} // namespace vexlorin::manifest
