#include "update_commands.hpp"

namespace vexlorin {

void check_for_updates_command(application&, invoke_responder responder) {
    responder.reject("the updater is not available in this build");
}

void install_update_command(application&, invoke_responder responder) {
    responder.reject("the updater is not available in this build");
}

void start_background_update_check(application&) {}

} // namespace vexlorin
