#include "app/run.hpp"

#include "app/commands.hpp"
#include "app/context_thread.hpp"
#include "app/setup.hpp"
#include "framework/application.hpp"
#include "platform/dirs.hpp"
#include "platform/memory_trim.hpp"
#include "platform/start_environment.hpp"
#include "platform/termination_signals.hpp"
#include "platform/updater/updater.hpp"
#include "plugins/builtin_plugins.hpp"
#include "plugins/core_plugins.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <malloc.h>

namespace vexlorin {

std::string start_failure_report(std::string_view error_text, bool wsl_detected) {
    std::string report;
    report += "Vexlorin failed to start: " + std::string(error_text) + "\n";
    report += "\n";
    report += "Troubleshooting:\n";
    report += "1) Start Vexlorin from the root of the source tree with `scripts/run.sh`, which builds the "
              "front end into dist/ first, not with a plain `cmake --build` and a run of the host alone.\n";
    report += "2) When working on the front end with `npm run dev`, make sure its development server is "
              "reachable at http://localhost:1420.\n";
    report += "3) If you're on Linux/WSL, ensure a GUI session is available before launching.\n";
    if (wsl_detected) {
        report += "4) WSL detected. If GUI apps fail, run `wsl --shutdown`, reopen WSL, then retry.\n";
    }
    return report;
}

int run() {
    // What programs started for the user get, before the host sets its own.
    note_start_environment();
    settle_session_bus();
    hold_termination_signals();
    // Between full collections the page's JavaScript heap may grow by a factor
    // that the engine picks from the machine's memory: on a desktop with many
    // gigabytes it doubles at every size. A chat page that stays open all day
    // is better served by the growth the engine gives a small machine, so the
    // web process (which inherits this) is told of 400 MB unless the user set
    // another figure. Set before any thread starts.
    setenv("JSC_forceRAMSize", "400000000", 0);
    // glibc's allocator keeps what a thread freed in that thread's arena, up
    // to 64 MiB each, and raises its threshold for returning large blocks as
    // it goes. The sync answers pass through here and through the network
    // process in large buffers, so both would hold tens of megabytes they no
    // longer use: two arenas, and blocks over 128 KiB mapped on their own and
    // handed back when freed. The web-engine processes inherit the setting
    // (read when each starts) unless the user set their own.
    setenv("GLIBC_TUNABLES",
           "glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=131072:glibc.malloc.mmap_threshold=131072", 0);
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // The umask stays the user's: files saved for the user get their usual
    // modes, and so do the programs started for links. The program's own
    // directories (data, cache) are made for this user alone instead
    // (dirs::create_private_directories), and its files are written 0600.
    updater::default_certificate_locations();
    // The TLS stack (GnuTLS behind GIO) sets up its own cryptography provider
    // for the whole process on first use; there is nothing to install here.

    builder b;
    // The framework's own groups (app, event, path, window) come first.
    for (auto& core : plugins::make_core_plugins()) b.plugin(std::move(core));
    b.plugin(plugins::make_opener())
        .plugin(plugins::make_http())
        .plugin(plugins::make_os())
        .plugin(plugins::make_dialog())
        .plugin(plugins::make_fs())
        .plugin(plugins::make_updater())
        .plugin(plugins::make_process());
    b.invoke_handler(make_command_dispatcher());
    b.setup(setup_app);

    auto built = build_context_on_thread(manifest::build_app_context);
    if (auto* failure = std::get_if<context_failure>(&built)) {
        std::fprintf(stderr, "%s\n", failure->message.c_str());
        std::fflush(stderr);
        return 101;
    }

    auto& context = std::get<manifest::app_context>(built);
    // Files and directories that earlier versions left readable by others.
    for (const auto& dir : {dirs::app_local_data(context.config.identifier), dirs::app_cache(context.config.identifier),
                            dirs::app_config(context.config.identifier)})
        dirs::restrict_to_owner(dir);
    if (const auto* assets = current_test_hooks().assets) context.assets = assets;
    auto app = b.build(std::move(context));
    if (!app) {
        std::cerr << start_failure_report(app.message(), std::getenv("WSL_DISTRO_NAME") != nullptr);
        std::cerr.flush();
        return 1;
    }
    // Blocks freed between live ones stay in glibc's arenas until it is asked
    // to give them back; the threads that carry the page's traffic leave tens
    // of megabytes there after a large sync or a peak of large bodies. Once a
    // minute the host asks, when its memory changed since it last asked
    // (memory_trim.hpp).
    const unsigned trim_seconds = current_test_hooks().memory_trim_seconds;
    start_memory_trimming(trim_seconds ? trim_seconds : 60);
    const int status = (*app)->run();
    std::fflush(nullptr);
    // Nothing is done at exit: everything the front end keeps is written as it changes.
    std::_Exit(status);
}

} // namespace vexlorin
