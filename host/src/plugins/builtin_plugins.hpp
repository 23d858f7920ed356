#pragma once
// The plugins the host registers at start-up, in their fixed order.

#include "framework/plugin.hpp"

#include <memory>
#include <vector>

namespace vexlorin::plugins {

std::unique_ptr<plugin> make_opener();
std::unique_ptr<plugin> make_http();
std::unique_ptr<plugin> make_os();
std::unique_ptr<plugin> make_dialog();
std::unique_ptr<plugin> make_fs();
std::unique_ptr<plugin> make_updater();
std::unique_ptr<plugin> make_process();

} // namespace vexlorin::plugins
