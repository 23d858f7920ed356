#include "framework/plugin.hpp"

#include "framework/binary.hpp"
#include "platform/task_pool.hpp"

#include <atomic>
#include <glib.h>

namespace vexlorin {

struct invoke_responder::state {
    std::shared_ptr<sink> target;
    std::atomic<bool> settled{false};

    bool claim() { return !settled.exchange(true); }

    ~state() {
        if (!settled.load() && target) {
            auto t = target;
            post([t] { t->reject("the command ended without a reply"); });
        }
    }

    // Replies always leave on the main thread.
    static void post(std::function<void()> fn) { run_on_main(std::move(fn)); }
};

invoke_responder::invoke_responder(std::shared_ptr<sink> target) : m_state(std::make_shared<state>()) {
    m_state->target = std::move(target);
}

void invoke_responder::resolve(const nlohmann::json& value) const {
    if (!m_state->claim()) return;
    auto t = m_state->target;
    std::string text = holds_binary(value)
                           ? binary_as_base64(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                           : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    state::post([t, text = std::move(text)]() mutable { t->resolve_json(std::move(text)); });
}

void invoke_responder::resolve_bytes(std::vector<std::uint8_t> bytes) const {
    if (!m_state->claim()) return;
    auto t = m_state->target;
    state::post([t, bytes = std::move(bytes)]() mutable { t->resolve_bytes(std::move(bytes)); });
}

void invoke_responder::reject(std::string message) const {
    if (!m_state->claim()) return;
    auto t = m_state->target;
    state::post([t, message = std::move(message)]() mutable { t->reject(std::move(message)); });
}

void invoke_responder::settle(const result<nlohmann::json>& r) const {
    if (r) resolve(*r);
    else reject(r.message());
}

const command_fn* plugin::find_command(std::string_view command) const {
    auto it = m_commands.find(command);
    return it == m_commands.end() ? nullptr : &it->second;
}

} // namespace vexlorin
