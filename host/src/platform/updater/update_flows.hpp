#pragma once
// What the host does with the updater: the answers of the commands
// `check_for_updates` and `install_update`, and the check at start-up. Each
// creates its own updater; nothing is shared between calls.

#include "platform/result.hpp"
#include "platform/updater/updater.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>

namespace vexlorin::updater {

// What the flows need of the running host; tests pass their own.
struct update_host {
    updater_settings settings;
    std::function<void(const nlohmann::json& version)> emit_update_available;
    std::function<void()> request_restart;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// UpdateCheckResult: {"available", "currentVersion", "latestVersion"}; the
// updater's error text unchanged on failure.
result<nlohmann::json> check_for_updates(const update_host& host);

// Downloads, verifies and installs the offered release, prints
// "update installed, restarting app" and requests the restart. Fails with the
// updater's text (create/check), "No update is currently available." or
// "failed to download and install update: " and the reason.
result<void> install_update(const update_host& host);

// The one check after start-up: failures go to the error stream, an offered
// release to `update-available`.
void startup_update_check(const update_host& host);

} // namespace vexlorin::updater
