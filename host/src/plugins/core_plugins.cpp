/*
 * Builds the four core plugins in a fixed order (app, event, path, then window), each owned by the
 * returned vector.
 */
#include "plugins/core_plugins.hpp"

namespace vexlorin::plugins {

std::vector<std::unique_ptr<plugin>> make_core_plugins() {
    std::vector<std::unique_ptr<plugin>> out;
    out.push_back(make_app());
    out.push_back(make_event());
    out.push_back(make_path());
    out.push_back(make_window());
    return out;
}

} // namespace vexlorin::plugins
