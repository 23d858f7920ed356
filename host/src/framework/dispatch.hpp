#pragma once
// Routing of one call of the page: "plugin:NAME|CMD" passes the capability
// check and goes to the plugin with the scopes of its grants; any other name
// goes to the host's own-command dispatcher, which needs no grant.

#include "capabilities.hpp"
#include "framework/plugin.hpp"

#include <functional>
#include <string_view>

namespace vexlorin {

struct call_routes {
    const manifest::capability_set* capabilities = nullptr;
    std::function<plugin*(std::string_view name)> find_plugin;
    const command_fn* own_commands = nullptr; // may be empty
};

// Splits "plugin:NAME|CMD"; false for any other name.
bool split_plugin_key(std::string_view key, std::string_view& plugin, std::string_view& command);

// Exactly one reply reaches the responder, also when the command throws.
void route_call(const call_routes& routes, invoke_request&& request, invoke_responder responder);

} // namespace vexlorin
