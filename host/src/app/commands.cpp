#include "commands.hpp"

#include "application.hpp"
#include "update_commands.hpp"

namespace vexlorin {

command_fn make_command_dispatcher() {
    return [](invoke_request&& request, invoke_responder responder) {
        application& app = *request.app;
        if (request.command == "check_for_updates") {
            app.spawn([&app, responder] { check_for_updates_command(app, responder); });
        } else if (request.command == "install_update") {
            app.spawn([&app, responder] { install_update_command(app, responder); });
        } else {
            responder.reject("Command " + request.command + " not found");
        }
    };
}

} // namespace vexlorin
