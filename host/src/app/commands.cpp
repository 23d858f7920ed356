#include "app/commands.hpp"

#include "framework/application.hpp"
#include "platform/secret_store/vault_password.hpp"
#include "app/update_commands.hpp"

#include <exception>

namespace vexlorin {

command_fn make_command_dispatcher() {
    return [](invoke_request&& request, invoke_responder responder) {
        application& app = *request.app;
        if (request.command == "get_vault_password") {
            // On the thread that delivered the request (the main thread),
            // blocking it until the Secret Service has answered.
            try {
                auto password = get_vault_password(app.context().config.identifier);
                if (password)
                    responder.resolve(*password);
                else
                    responder.reject(password.message());
            } catch (const std::exception& e) {
                responder.reject(e.what());
            }
        } else if (request.command == "check_for_updates") {
            app.spawn([&app, responder] { check_for_updates_command(app, responder); });
        } else if (request.command == "install_update") {
            app.spawn([&app, responder] { install_update_command(app, responder); });
        } else {
            responder.reject("Command " + request.command + " not found");
        }
    };
}

} // namespace vexlorin
