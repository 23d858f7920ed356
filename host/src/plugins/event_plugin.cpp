/*
 * Checks event names and forwards the page's events to the application. listen only hands out ids
 * from a counter starting at 1, so the first listener gets 1 and the next gets 2; unlisten checks
 * the name and answers null. emit broadcasts, and emit_to picks a window by label or broadcasts
 * for the Any target.
 */
#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "plugins/core_plugins.hpp"

#include <atomic>
#include <cctype>

namespace vexlorin::plugins {
namespace {

// Event names: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(const nlohmann::json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return false;
    // unsigned char keeps std::isalnum defined for bytes above 127, which are refused unless the
    // locale counts them as alphanumeric. Example: "app:ready/1" passes, and "a b" fails on the
    // space.
    for (unsigned char c : s) {
        if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
    }
    return true;
}

// Events between the host and its page. The page keeps its own listeners
// (the bridge's listen); listen and unlisten hand out and take back ids, and
// emit sends an event to every listener of the page.
class event_plugin final : public plugin {
public:
    event_plugin() {
        add_command("listen", [this](invoke_request&& r, invoke_responder reply) {
            if (!valid_event_name(arg(r, "event"))) return reply.reject("invalid event name");
            // fetch_add returns the value from before the increment, and because it is atomic,
            // concurrent listens never get the same id.
            reply.resolve(m_next_id.fetch_add(1));
        });
        add_command("unlisten", [](invoke_request&& r, invoke_responder reply) {
            if (!valid_event_name(arg(r, "event"))) return reply.reject("invalid event name");
            reply.resolve(nullptr);
        });
        add_command("emit", [](invoke_request&& r, invoke_responder reply) {
            const auto event = arg(r, "event");
            if (!valid_event_name(event)) return reply.reject("invalid event name");
            r.app->emit(event.get<std::string>(), arg(r, "payload"));
            reply.resolve(nullptr);
        });
        add_command("emit_to", [](invoke_request&& r, invoke_responder reply) {
            const auto event = arg(r, "event");
            if (!valid_event_name(event)) return reply.reject("invalid event name");
            const auto target = arg(r, "target");
            const auto payload = arg(r, "payload");
            // Three target forms are accepted: a bare label string, an object with a string label,
            // or an object whose kind is "Any", which broadcasts like emit.
            if (target.is_string()) {
                r.app->emit_to(target.get<std::string>(), event.get<std::string>(), payload);
            } else if (target.is_object() && target.contains("label") && target["label"].is_string()) {
                r.app->emit_to(target["label"].get<std::string>(), event.get<std::string>(), payload);
            } else if (target.is_object() && string_arg(target, "kind") == "Any") {
                r.app->emit(event.get<std::string>(), payload);
            } else {
                return reply.reject("invalid event target");
            }
            reply.resolve(nullptr);
        });
    }
    std::string_view name() const override { return "event"; }

private:
    std::atomic<std::uint64_t> m_next_id{1};
};

} // namespace

std::unique_ptr<plugin> make_event() { return std::make_unique<event_plugin>(); }

} // namespace vexlorin::plugins
