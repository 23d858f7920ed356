#include "builtin_plugins.hpp"

namespace vexlorin::plugins {
namespace {

class os_plugin final : public plugin {
public:
    std::string_view name() const override { return "os"; }
};

} // namespace

std::unique_ptr<plugin> make_os() { return std::make_unique<os_plugin>(); }

} // namespace vexlorin::plugins
