#include "plugins/builtin_plugins.hpp"

namespace vexlorin::plugins {
namespace {

// The page reaches the updater only through the own commands check_for_updates
// and install_update (app/update_commands.cpp, platform/updater/); the plugin
// adds no commands of its own.
class updater_plugin final : public plugin {
public:
    std::string_view name() const override { return "updater"; }
};

} // namespace

std::unique_ptr<plugin> make_updater() { return std::make_unique<updater_plugin>(); }

} // namespace vexlorin::plugins
