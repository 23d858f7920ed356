#include "app/update_commands.hpp"

#include "platform/updater/package_install.hpp"
#include "platform/updater/update_flows.hpp"
#include "platform/updater/updater_test_hooks.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vexlorin {
namespace {

updater::update_host host_of(application& app) {
    const auto& config = app.context().config;
    const auto& hooks = updater::current_updater_test_hooks();
    updater::update_host host;
    host.settings.endpoints = hooks.endpoint.empty() ? config.updater.endpoints : std::vector{hooks.endpoint};
    host.settings.pubkey = hooks.pubkey.empty() ? config.updater.pubkey : hooks.pubkey;
    host.settings.current_version = config.version;
    host.settings.install_target =
        hooks.install_target.empty() ? updater::running_executable() : std::filesystem::path(hooks.install_target);
    host.emit_update_available = [&app](const nlohmann::json& version) { app.emit("update-available", version); };
    host.request_restart = [&app] { app.request_restart(); };
    return host;
}

std::string exception_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

// The page's update checks share one flight: a check asked for while one is
// running gets that one's answer.
struct check_flight {
    std::mutex mutex;
    bool running = false;
    std::vector<invoke_responder> waiting;
};

check_flight& page_checks() {
    static check_flight flight;
    return flight;
}

} // namespace

void check_for_updates_command(application& app, invoke_responder responder) {
    auto& flight = page_checks();
    {
        std::lock_guard lock(flight.mutex);
        flight.waiting.push_back(std::move(responder));
        if (flight.running) return;
        flight.running = true;
    }
    app.spawn_update_work([&app, &flight] {
        result<nlohmann::json> outcome = fail("unknown error");
        try {
            outcome = updater::check_for_updates(host_of(app));
        } catch (...) {
            outcome = fail(exception_text(std::current_exception()));
        }
        std::vector<invoke_responder> answered;
        {
            std::lock_guard lock(flight.mutex);
            answered.swap(flight.waiting);
            flight.running = false;
        }
        for (const auto& r : answered) r.settle(outcome);
    });
}

void install_update_command(application& app, invoke_responder responder) {
    try {
        auto installed = updater::install_update(host_of(app));
        if (!installed) {
            responder.reject(installed.failure());
            return;
        }
    } catch (...) {
        responder.reject(exception_text(std::current_exception()));
        return;
    }
    // The event loop ends and the program starts again; until the process is
    // gone this thread keeps the call open, so it never settles in the page.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

namespace {

void spawn_startup_update_check(application& app) {
    app.spawn_update_work([&app] {
        try {
            const auto host = host_of(app);
            // What an install that was cut short left beside the program.
            updater::remove_interrupted_installs(host.settings.install_target);
            updater::startup_update_check(host);
        } catch (...) {
            std::fprintf(stderr, "startup update check failed: %s\n", exception_text(std::current_exception()).c_str());
        }
    });
}

// The check waits until the window's first page has loaded, so that its
// work (the TLS trust store, the connection, the manifest) never competes
// with the page's start; it waits no longer than this, whatever the page does.
constexpr unsigned k_startup_check_latest_seconds = 10;

} // namespace

void start_background_update_check(application& app) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return; // once per process
    // Resolve the executable now, before an update can replace its file.
    updater::running_executable();
    app.when_first_page_loaded(app.context().config.window.label, k_startup_check_latest_seconds,
                               [&app] { spawn_startup_update_check(app); });
}

} // namespace vexlorin
