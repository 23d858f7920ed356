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

enum class execution_context {
    local,  // pages served by the host itself
    remote, // pages from listed remote origins
};

// One entry of an allow or deny list: a URL pattern (HTTP client, URL opener)
// or a path pattern with path variables (file system).
struct scope_entry {
    enum class kind { url, path };
    kind what = kind::url;
    std::string pattern;
};

struct scope_lists {
    std::vector<scope_entry> allow;
    std::vector<scope_entry> deny;
};
using command_scope = scope_lists;
using global_scope = scope_lists;

struct command_grant {
    std::vector<std::string> windows;  // glob patterns for the calling window's label
    std::vector<std::string> webviews; // glob patterns for the calling web view's label
    execution_context context = execution_context::local;
    std::optional<std::uint32_t> scope_id;
};

struct capability_set {
    std::map<std::string, std::vector<command_grant>, std::less<>> grants;
    std::map<std::uint32_t, command_scope> command_scopes;
    std::map<std::string, global_scope, std::less<>> global_scopes;
    std::map<std::string, std::vector<command_grant>, std::less<>> denied;
};

capability_set build_capabilities();

// What a permitted call may use: the scopes of the applying grants (grants
// without a scope add nothing) and the plugin's global scope, if any.
struct plugin_access {
    std::vector<const command_scope*> command_scopes;
    const manifest::global_scope* global_scope = nullptr;
};

// The grants of `key` that apply to a call from the given window and web view
// (`local`: the page was served by the host). Nothing when none applies or a
// denial applies. The returned pointers live as long as `set`.
std::optional<plugin_access> check_plugin_call(const capability_set& set, std::string_view key,
                                               std::string_view window_label, std::string_view webview_label,
                                               bool local);

// Glob match of a label: `*` any run of characters, `?` one character.
bool label_matches(std::string_view pattern, std::string_view label);

} // namespace vexlorin::manifest
