#include "builtin_plugins.hpp"

namespace vexlorin::plugins {
namespace {

class process_plugin final : public plugin {
public:
    std::string_view name() const override { return "process"; }
};

} // namespace

std::unique_ptr<plugin> make_process() { return std::make_unique<process_plugin>(); }

} // namespace vexlorin::plugins
