#include "builtin_plugins.hpp"

namespace vexlorin::plugins {
namespace {

class http_plugin final : public plugin {
public:
    std::string_view name() const override { return "http"; }
};

} // namespace

std::unique_ptr<plugin> make_http() { return std::make_unique<http_plugin>(); }

} // namespace vexlorin::plugins
