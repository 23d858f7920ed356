#include "framework/plugin.hpp"

#include "framework/binary.hpp"
#include "platform/task_pool.hpp"

#include <atomic>
#include <glib.h>

namespace vexlorin {

// The sink holds objects of the web engine that may only be used and let go
// on the main thread, while the responder's copies may end on any thread
// (a worker, the HTTP client's thread). So every reference to the sink lives
// in work handed to the main thread, and the last one is dropped there.
struct invoke_responder::state {
    std::shared_ptr<sink> target;
    std::atomic<bool> settled{false};

    bool claim() { return !settled.exchange(true); }

    ~state() {
        if (!target) return;
        const bool answered = settled.load();
        post([t = std::move(target), answered] {
            if (!answered) t->reject(fail("the command ended without a reply"));
        });
    }

    // Replies always leave on the main thread.
    static void post(std::function<void()> fn) { run_on_main(std::move(fn)); }
};

invoke_responder::invoke_responder(std::shared_ptr<sink> target) : m_state(std::make_shared<state>()) {
    m_state->target = std::move(target);
}

void invoke_responder::resolve(const nlohmann::json& value) const {
    if (!m_state->claim()) return;
    std::string text = holds_binary(value)
                           ? binary_as_base64(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                           : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    state::post([t = m_state->target, text = std::move(text)]() mutable { t->resolve_json(std::move(text)); });
}

void invoke_responder::resolve_bytes(std::vector<std::uint8_t> bytes) const {
    if (!m_state->claim()) return;
    state::post([t = m_state->target, bytes = std::move(bytes)]() mutable { t->resolve_bytes(std::move(bytes)); });
}

void invoke_responder::reject(std::string message) const { reject(fail(std::move(message))); }

void invoke_responder::reject(error failure) const {
    if (!m_state->claim()) return;
    state::post([t = m_state->target, failure = std::move(failure)]() mutable { t->reject(std::move(failure)); });
}

void invoke_responder::settle(const result<nlohmann::json>& r) const {
    if (r) resolve(*r);
    else reject(r.failure());
}

const command_fn* plugin::find_command(std::string_view command) const {
    auto it = m_commands.find(command);
    return it == m_commands.end() ? nullptr : &it->second;
}

} // namespace vexlorin
