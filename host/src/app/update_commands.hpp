#pragma once
// The updater's side of the own commands and the background check at start-up.

#include "framework/application.hpp"

namespace vexlorin {

// check_for_updates → UpdateCheckResult as JSON; install_update → null.
// Both run on the updater's own threads (application::spawn_update_work);
// checks asked for while one runs get that one's answer.
void check_for_updates_command(application& app, invoke_responder responder);
void install_update_command(application& app, invoke_responder responder);

// Called by the setup hook; the check runs on the updater's threads once the
// window's first page has loaded (at the latest a few seconds after start),
// logs its failures and emits `update-available`.
void start_background_update_check(application& app);

} // namespace vexlorin
