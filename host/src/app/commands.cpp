#include "app/commands.hpp"

#include "app/update_commands.hpp"
#include "app/vault_password_line.hpp"
#include "framework/application.hpp"
#include "platform/secret_store/vault_password.hpp"

namespace vexlorin {

command_fn make_command_dispatcher() {
    // Made at the first call, when the configuration is at hand.
    auto passwords = std::make_shared<std::unique_ptr<vault_password_line>>();
    return [passwords](invoke_request&& request, invoke_responder responder) {
        application& app = *request.app;
        if (request.command == "get_vault_password") {
            // Off the main thread, one call at a time and in order, each
            // answered within the line's limit.
            if (!*passwords) {
                *passwords = std::make_unique<vault_password_line>(
                    [service = app.context().config.identifier](GCancellable* cancellable,
                                                                std::atomic<vault_password_step>* step) {
                        return get_vault_password(service, cancellable, step);
                    });
            }
            (*passwords)->submit(std::move(responder));
        } else if (request.command == "check_for_updates") {
            check_for_updates_command(app, std::move(responder));
        } else if (request.command == "install_update") {
            app.spawn_update_work([&app, responder] { install_update_command(app, responder); });
        } else {
            responder.reject(fail(error_code::unknown_command, "Command " + request.command + " not found"));
        }
    };
}

} // namespace vexlorin
