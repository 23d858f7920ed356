#pragma once
// Which plugin commands the page may call, from which pages, and within which
// scopes. Built once at start-up from the grant table and never changed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlorin::manifest {

enum class ExecutionContext {
    local,  // pages served by the host itself
    remote, // pages from listed remote origins
};

// One entry of an allow or deny list: a URL pattern (HTTP client, URL opener)
// or a path pattern with path variables (file system).
struct ScopeEntry {
    enum class kind { url, path };
    kind what = kind::url;
    std::string pattern;
};

struct ScopeLists {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
};
using CommandScope = ScopeLists;
using GlobalScope = ScopeLists;

struct CommandGrant {
    std::vector<std::string> windows;  // glob patterns for the calling window's label
    std::vector<std::string> webviews; // glob patterns for the calling web view's label
    ExecutionContext context = ExecutionContext::local;
    std::optional<std::uint32_t> scope_id;
};

struct CapabilitySet {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> grants;
    std::map<std::uint32_t, CommandScope> command_scopes;
    std::map<std::string, GlobalScope, std::less<>> global_scopes;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
};

CapabilitySet build_capabilities();

// What a permitted call may use: the scopes of the applying grants (grants
// without a scope add nothing) and the plugin's global scope, if any.
struct PluginAccess {
    std::vector<const CommandScope*> command_scopes;
    const GlobalScope* global_scope = nullptr;
};

// The grants of `key` that apply to a call from the given window and web view
// (`local`: the page was served by the host). Nothing when none applies or a
// denial applies. The returned pointers live as long as `set`.
std::optional<PluginAccess> check_plugin_call(const CapabilitySet& set, std::string_view key,
                                              std::string_view window_label, std::string_view webview_label,
                                              bool local);

// Glob match of a label: `*` any run of characters, `?` one character.
bool label_matches(std::string_view pattern, std::string_view label);

} // namespace vexlorin::manifest
