/*
 * Routes one page call. A "plugin:NAME|CMD" name is first checked against the capability set with
 * the call's window, webview and locality, then handed to the plugin's command along with the
 * scopes it was granted. Any other name goes to the host's own dispatcher, but only for local
 * calls. An exception from a lookup or a command becomes a rejection.
 */
#include "framework/dispatch.hpp"

#include <exception>

namespace vexlorin {

// The split is at the first bar: "plugin:fs|read|x" gives plugin "fs" and command "read|x". Empty
// parts still return true, as in "plugin:|".
bool split_plugin_key(std::string_view key, std::string_view& plugin, std::string_view& command) {
    constexpr std::string_view prefix = "plugin:";
    if (!key.starts_with(prefix)) return false;
    auto rest = key.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    plugin = rest.substr(0, bar);
    command = rest.substr(bar + 1);
    return true;
}

void route_call(const call_routes& routes, invoke_request&& request, invoke_responder responder) {
    try {
        std::string_view plugin_name, command;
        if (split_plugin_key(request.command, plugin_name, command)) {
            std::optional<manifest::plugin_access> access;
            // With no capability set, access stays empty, so every plugin call is refused as not
            // allowed.
            if (routes.capabilities) {
                access = manifest::check_plugin_call(*routes.capabilities, request.command, request.window_label,
                                                     request.webview_label, request.local);
            }
            if (!access) {
                responder.reject(fail(error_code::not_allowed, "Command " + request.command + " not allowed by ACL"));
                return;
            }
            vexlorin::plugin* p = routes.find_plugin ? routes.find_plugin(plugin_name) : nullptr;
            const command_fn* fn = p ? p->find_command(command) : nullptr;
            if (!fn) {
                responder.reject(fail(error_code::unknown_command, "Command " + request.command + " not found"));
                return;
            }
            request.scopes = std::move(*access);
            (*fn)(std::move(request), responder);
            return;
        }
        // A call that is not local never reaches the host's own commands, whatever its name.
        if (!request.local || !routes.own_commands || !*routes.own_commands) {
            responder.reject(fail(error_code::unknown_command, "Command " + request.command + " not found"));
            return;
        }
        (*routes.own_commands)(std::move(request), responder);
    } catch (const std::exception& e) {
        responder.reject(e.what());
    } catch (...) {
        responder.reject("the command failed");
    }
}

} // namespace vexlorin
