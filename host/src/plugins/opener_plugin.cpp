#include "builtin_plugins.hpp"

namespace vexlorin::plugins {
namespace {

class opener_plugin final : public plugin {
public:
    std::string_view name() const override { return "opener"; }
};

} // namespace

std::unique_ptr<plugin> make_opener() { return std::make_unique<opener_plugin>(); }

} // namespace vexlorin::plugins
