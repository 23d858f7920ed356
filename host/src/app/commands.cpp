#include "commands.hpp"

namespace vexlorin {

command_fn make_command_dispatcher() {
    return [](invoke_request&& request, invoke_responder responder) {
        responder.reject("Command " + request.command + " not found");
    };
}

} // namespace vexlorin
