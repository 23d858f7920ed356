#pragma once
// The framework's own plugin groups, present in every application: app
// information, events, paths and window controls.

#include "framework/plugin.hpp"

#include <memory>
#include <vector>

namespace vexlorin::plugins {

std::unique_ptr<plugin> make_app();
std::unique_ptr<plugin> make_event();
std::unique_ptr<plugin> make_path();
std::unique_ptr<plugin> make_window();

std::vector<std::unique_ptr<plugin>> make_core_plugins();

} // namespace vexlorin::plugins
