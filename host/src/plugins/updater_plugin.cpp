#include "builtin_plugins.hpp"

namespace vexlorin::plugins {
namespace {

class updater_plugin final : public plugin {
public:
    std::string_view name() const override { return "updater"; }
};

} // namespace

std::unique_ptr<plugin> make_updater() { return std::make_unique<updater_plugin>(); }

} // namespace vexlorin::plugins
