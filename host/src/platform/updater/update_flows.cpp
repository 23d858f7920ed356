/*
 * Runs the updater's three actions for an update_host. Each action creates a new updater from the
 * host's settings, calls check, and reports through its result, the host's streams or its
 * callbacks. Failure texts from create and check are passed on unchanged.
 */
#include "platform/updater/update_flows.hpp"

namespace vexlorin::updater {
namespace {

// The stream is flushed at once, so the line is out before the restart that follows it.
void write_line(std::FILE* stream, const std::string& text) {
    std::fputs((text + "\n").c_str(), stream);
    std::fflush(stream);
}

} // namespace

result<nlohmann::json> check_for_updates(const update_host& host) {
    const std::string current = host.settings.current_version.to_string();
    auto u = updater::create(host.settings);
    if (!u) return fail(u.message());
    auto offered = u->check();
    if (!offered) return fail(offered.message());
    // nlohmann::json keeps keys sorted, which is also the answer's key order.
    nlohmann::json answer = nlohmann::json::object();
    // check returns no release when the offered version is not newer than the current one. For
    // current 0.7.0 and an offered 0.8.0, this gives
    // {"available":true,"currentVersion":"0.7.0","latestVersion":"0.8.0"}; otherwise latestVersion
    // is null.
    answer["available"] = offered->has_value();
    answer["currentVersion"] = current;
    answer["latestVersion"] = *offered ? nlohmann::json((*offered)->version.to_string()) : nlohmann::json(nullptr);
    return answer;
}

result<void> install_update(const update_host& host) {
    auto u = updater::create(host.settings);
    if (!u) return fail(u.message());
    auto offered = u->check();
    if (!offered) return fail(offered.message());
    if (!*offered) return fail("No update is currently available.");
    auto installed = u->download_and_install(
        **offered, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    if (!installed) return fail("failed to download and install update: " + installed.message());
    write_line(host.out, "update installed, restarting app");
    host.request_restart();
    return {};
}

void startup_update_check(const update_host& host) {
    auto u = updater::create(host.settings);
    if (!u) {
        write_line(host.err, "updater init failed: " + u.message());
        return;
    }
    auto offered = u->check();
    if (!offered) {
        write_line(host.err, "startup update check failed: " + offered.message());
        return;
    }
    // emit_update_available may be empty, so it is checked first; anything it throws is swallowed.
    if (*offered && host.emit_update_available) {
        try {
            host.emit_update_available(nlohmann::json((*offered)->version.to_string()));
        } catch (...) {
            // The page is not told about failures of the start-up check.
        }
    }
}

} // namespace vexlorin::updater
