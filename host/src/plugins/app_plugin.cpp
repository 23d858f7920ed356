/*
 * Registers the app group's commands, each answering at once from the application's configuration:
 * its version as text, its product name and its identifier. supports_multiple_windows always
 * answers false, and no command reads arguments from the request.
 */
#include "framework/application.hpp"
#include "plugins/core_plugins.hpp"

namespace vexlorin::plugins {
namespace {

// Application information: name, version and identifier of the program.
class app_plugin final : public plugin {
public:
    app_plugin() {
        add_command("version", [](invoke_request&& r, invoke_responder reply) {
            reply.resolve(r.app->context().config.version.to_string());
        });
        add_command("framework_version", [](invoke_request&& r, invoke_responder reply) {
            reply.resolve(r.app->context().config.version.to_string());
        });
        add_command("name", [](invoke_request&& r, invoke_responder reply) {
            reply.resolve(r.app->context().config.product_name);
        });
        add_command("identifier", [](invoke_request&& r, invoke_responder reply) {
            reply.resolve(r.app->context().config.identifier);
        });
        add_command("supports_multiple_windows",
                    [](invoke_request&&, invoke_responder reply) { reply.resolve(false); });
    }
    std::string_view name() const override { return "app"; }
};

} // namespace

// Each call builds a fresh plugin, owned by the caller.
std::unique_ptr<plugin> make_app() { return std::make_unique<app_plugin>(); }

} // namespace vexlorin::plugins
