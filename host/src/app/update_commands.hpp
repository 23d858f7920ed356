#pragma once
// The updater's side of the own commands and the background check at start-up.

#include "framework/application.hpp"

namespace vexlorin {

// check_for_updates → UpdateCheckResult as JSON; install_update → null.
void check_for_updates_command(application& app, invoke_responder responder);
void install_update_command(application& app, invoke_responder responder);

// Spawned by the setup hook; logs its failures and emits `update-available`.
void start_background_update_check(application& app);

} // namespace vexlorin
