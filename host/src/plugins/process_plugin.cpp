/*
 * Registers two commands for the page. exit answers null, then ends the process with the requested
 * status from a low-priority task on the main thread. restart answers null, then asks the
 * application to restart.
 */
#include "plugins/builtin_plugins.hpp"

#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "platform/task_pool.hpp"

#include <cstdio>
#include <cstdlib>

namespace vexlorin::plugins {
namespace {

// Ending and restarting the program.
class process_plugin final : public plugin {
public:
    process_plugin() {
        add_command("exit", [](invoke_request&& r, invoke_responder reply) {
            const auto& code = arg(r, "code");
            // A missing or non-integer code gives status 0, and {"code": 3} gives 3.
            const int status = code.is_number_integer() ? code.get<int>() : 0;
            reply.resolve(nullptr);
            post_to_main(main_priority::low, [status] {
                std::fflush(nullptr);
                // _Exit runs no destructors or atexit handlers, so every C output stream is
                // flushed first.
                std::_Exit(status);
            });
        });
        add_command("restart", [](invoke_request&& r, invoke_responder reply) {
            reply.resolve(nullptr);
            r.app->request_restart();
        });
    }
    std::string_view name() const override { return "process"; }
};

} // namespace

std::unique_ptr<plugin> make_process() { return std::make_unique<process_plugin>(); }

} // namespace vexlorin::plugins
