#include "builtin_plugins.hpp"

namespace vexlorin::plugins {
namespace {

class dialog_plugin final : public plugin {
public:
    std::string_view name() const override { return "dialog"; }
};

} // namespace

std::unique_ptr<plugin> make_dialog() { return std::make_unique<dialog_plugin>(); }

} // namespace vexlorin::plugins
