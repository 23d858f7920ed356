#pragma once
// What the page can call: plugins expose named commands; the host's own
// commands go through one dispatcher. Every call gets exactly one reply.

#include "capabilities.hpp"
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlorin {

class application;

struct invoke_request {
    std::string command; // "get_vault_password" or "plugin:fs|write_file"
    nlohmann::json args = nlohmann::json::object();
    std::vector<std::uint8_t> body; // binary payload, when the call carries one
    std::map<std::string, std::string> headers;
    std::string window_label = "main";
    std::string webview_label = "main";
    bool local = false;         // the calling page was served by the host itself
    application* app = nullptr; // set by application::dispatch
    // The scopes of the grants that admitted this call and the plugin's global
    // scope; set by application::dispatch before the plugin runs.
    manifest::plugin_access scopes;
};

// One-shot reply channel. Safe to call from any thread; the reply is
// delivered on the main thread. If every copy is dropped without a reply the
// call is rejected, so the page's promise always settles.
class invoke_responder {
public:
    struct sink {
        virtual ~sink() = default;
        virtual void resolve_json(std::string json_text) = 0;
        virtual void resolve_bytes(std::vector<std::uint8_t> bytes) = 0;
        virtual void reject(error failure) = 0;
    };

    explicit invoke_responder(std::shared_ptr<sink> target);

    void resolve(const nlohmann::json& value) const;
    void resolve_bytes(std::vector<std::uint8_t> bytes) const;
    // Fails the call with the code `failed`.
    void reject(std::string message) const;
    void reject(error failure) const;
    // Resolves or rejects from a result, its code included.
    void settle(const result<nlohmann::json>& r) const;

private:
    struct state;
    std::shared_ptr<state> m_state;
};

using command_fn = std::function<void(invoke_request&& request, invoke_responder responder)>;

class plugin {
public:
    virtual ~plugin() = default;
    virtual std::string_view name() const = 0;
    // Runs once when the application is built, in registration order.
    virtual result<void> initialize(application&) { return {}; }
    // Script run in host-served pages while the bridge object is set up, with
    // `bridge` (the object, still open for additions) and `invoke` in scope.
    // Only plugins registered before the window opens contribute.
    virtual std::string page_script() const { return {}; }

    const command_fn* find_command(std::string_view command) const;
    const std::map<std::string, command_fn, std::less<>>& commands() const { return m_commands; }

protected:
    void add_command(std::string name, command_fn fn) { m_commands.emplace(std::move(name), std::move(fn)); }

private:
    std::map<std::string, command_fn, std::less<>> m_commands;
};

} // namespace vexlorin
