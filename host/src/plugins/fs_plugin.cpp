#include "builtin_plugins.hpp"

namespace vexlorin::plugins {
namespace {

class fs_plugin final : public plugin {
public:
    std::string_view name() const override { return "fs"; }
};

} // namespace

std::unique_ptr<plugin> make_fs() { return std::make_unique<fs_plugin>(); }

} // namespace vexlorin::plugins
