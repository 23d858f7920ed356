/*
 * Builds the fixed set of permitted plugin commands and answers whether a call may run.
 * build_capabilities expands k_grant_table into one grant per "plugin:NAME|CMD" key for window
 * main and host-served pages. It then replaces the grants of the commands in k_scoped_grants with
 * grants that carry numbered scopes, and adds the fs and opener global scopes. check_plugin_call
 * reads that set: an applying denial wins; otherwise at least one grant must fit the caller's
 * context and labels. The scopes of the fitting grants and the plugin's global scope come back as
 * pointers into the set, and label_matches supplies the glob test.
 */
#include "capabilities.hpp"

#include "path_variables.hpp"

#include <array>

namespace vexlorin::manifest {
namespace {

// The grant table: every command below has one grant for the window `main`,
// pages served by the host, and no scope unless k_scoped_grants says otherwise.
struct namespace_grants {
    std::string_view plugin;
    std::string_view commands; // separated by blanks
};

// Listing a command name here is enough to grant it. A name repeated within one string just
// assigns the same key again.
constexpr std::array k_grant_table = {
    namespace_grants{"app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
                            "framework_version version"},
    namespace_grants{"dialog", "message open save"},
    namespace_grants{"event", "emit emit_to listen unlisten"},
    namespace_grants{"fs", "exists mkdir read_dir read_file read_text_file read_text_file_lines "
                           "read_text_file_lines_next remove write_file"},
    namespace_grants{
        "http",
        "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send upload_file upload_file_record keep_files "
        "release_files"},
    namespace_grants{"image", "from_bytes from_path new rgba size"},
    namespace_grants{"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove "
                             "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
                             "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    namespace_grants{"opener", "open_url reveal_item_in_dir"},
    namespace_grants{"os", "arch exe_extension family locale os_type platform version"},
    namespace_grants{"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    namespace_grants{"process", "exit restart"},
    namespace_grants{"resources", "close"},
    namespace_grants{"vault", "create_client destroy execute_procedure get_store_record initialize load_client "
                              "remove_store_record save save_secret save_store_record"},
    namespace_grants{"tray",
                     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
                     "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    namespace_grants{"updater", "check download download_and_install install"},
    namespace_grants{"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    namespace_grants{"window",
                     "activity_name available_monitors close current_monitor cursor_position get_all_windows "
                     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
                     "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
                     "is_resizable is_visible minimize monitor_from_point outer_position outer_size primary_monitor "
                     "scale_factor scene_identifier set_decorations start_dragging theme title toggle_maximize"},
};

// A path pattern: a named base directory and what lies below it.
struct dir_pattern {
    path_variable variable;
    std::string_view below; // empty: the directory itself
};
using pv = path_variable;

// The shared allow list of every user_trees scope. Each pattern uses "**", so it admits the
// contents of these directories, not the directory entries themselves.
constexpr dir_pattern k_user_trees[] = {
    {pv::download, "**"}, {pv::document, "**"}, {pv::desktop, "**"}, {pv::app_data, "**"}, {pv::app_config, "**"},
};

// Commands whose grants carry scopes of their own: how many grants with a
// scope each has, and whether it also has one grant without a scope.
enum class scope_kind { https_only, user_trees };
// scoped_grants gives the command that many grants, each with its own scope id; unscoped_grant
// adds one more grant that carries no scope.
struct scoped_grant {
    std::string_view key;
    scope_kind scope;
    int scoped_grants;
    bool unscoped_grant;
};

// Every key here must already have been produced from k_grant_table, because build_capabilities
// fetches it with at(). Scope ids are handed out in this order starting at 1. The six http entries
// take 1 to 6, fs mkdir takes 7, read_text_file_lines_next takes 12 and 13, and exists takes 14.
constexpr std::array k_scoped_grants = {
    scoped_grant{"plugin:http|fetch", scope_kind::https_only, 1, false},
    scoped_grant{"plugin:http|fetch_cancel", scope_kind::https_only, 1, false},
    scoped_grant{"plugin:http|fetch_send", scope_kind::https_only, 1, false},
    scoped_grant{"plugin:http|fetch_read_body", scope_kind::https_only, 1, false},
    scoped_grant{"plugin:http|fetch_cancel_body", scope_kind::https_only, 1, false},
    scoped_grant{"plugin:http|upload_file", scope_kind::https_only, 1, false},
    scoped_grant{"plugin:fs|mkdir", scope_kind::user_trees, 1, false},
    scoped_grant{"plugin:fs|read_dir", scope_kind::user_trees, 1, false},
    scoped_grant{"plugin:fs|read_file", scope_kind::user_trees, 1, false},
    scoped_grant{"plugin:fs|read_text_file", scope_kind::user_trees, 1, false},
    scoped_grant{"plugin:fs|read_text_file_lines", scope_kind::user_trees, 1, false},
    scoped_grant{"plugin:fs|read_text_file_lines_next", scope_kind::user_trees, 2, false},
    scoped_grant{"plugin:fs|exists", scope_kind::user_trees, 1, true},
};

constexpr dir_pattern k_fs_global_allow[] = {
    {pv::download, "**"},       {pv::document, "**"}, {pv::desktop, "**"},   {pv::app_data, "**"},
    {pv::app_config, "**"},     {pv::app_config, ""}, {pv::app_data, ""},    {pv::app_local_data, ""},
    {pv::app_local_data, "**"}, {pv::app_cache, ""},  {pv::app_cache, "**"}, {pv::app_log, ""},
    {pv::app_log, "**"},
};

// The web view's own storage: its directory and everything in it, and the
// places where earlier versions kept it loose in the app-local data directory.
constexpr dir_pattern k_fs_global_deny[] = {
    {pv::app_local_data, "webview"},
    {pv::app_local_data, "webview/**"},
    {pv::app_local_data, "CacheStorage/**"},
    {pv::app_local_data, "cookies*"},
    {pv::app_local_data, "hsts-storage.sqlite*"},
    {pv::app_local_data, "serviceworkers/**"},
    {pv::app_local_data, "WebKitCache/**"},
    {pv::app_local_data, "databases/**"},
    {pv::app_local_data, "localstorage/**"},
    {pv::app_local_data, "mediakeys/**"},
    {pv::app_local_data, "storage/**"},
};

// The opener plugin's global scope has only this allow list and no deny entries.
constexpr std::string_view k_opener_global_allow[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Every grant built in this file is for the window labelled main in local context. With a scope
// id, the grant refers into command_scopes; without one, it adds no scope to a permitted call.
command_grant main_window_grant(std::optional<std::uint32_t> scope_id = std::nullopt) {
    command_grant g;
    g.windows = {"main"};
    g.context = execution_context::local;
    g.scope_id = scope_id;
    return g;
}

template <typename Range>
std::vector<scope_entry> entries(scope_entry::kind what, const Range& patterns) {
    std::vector<scope_entry> out;
    for (std::string_view p : patterns) out.push_back({what, std::string(p)});
    return out;
}

template <std::size_t N>
std::vector<scope_entry> path_entries(const dir_pattern (&patterns)[N]) {
    std::vector<scope_entry> out;
    for (const auto& p : patterns) out.push_back({scope_entry::kind::path, path_pattern(p.variable, p.below)});
    return out;
}

// Each call builds a fresh scope, so every scope id owns its own copy. Only the allow list is
// filled; deny stays empty.
command_scope scope_of(scope_kind kind) {
    command_scope s;
    if (kind == scope_kind::https_only) s.allow = {{scope_entry::kind::url, "https://**"}};
    else s.allow = path_entries(k_user_trees);
    return s;
}

// The context must match first: a local grant never applies to a page that is not local, and the
// reverse. After that, any window pattern matching the window label or any web view pattern
// matching the web view label is enough. A grant with no patterns never applies.
bool grant_applies(const command_grant& g, std::string_view window_label, std::string_view webview_label, bool local) {
    const bool context_ok = g.context == execution_context::local ? local : !local;
    if (!context_ok) return false;
    for (const auto& w : g.windows) {
        if (label_matches(w, window_label)) return true;
    }
    for (const auto& w : g.webviews) {
        if (label_matches(w, webview_label)) return true;
    }
    return false;
}

} // namespace

capability_set build_capabilities() {
    capability_set set;
    for (const auto& ns : k_grant_table) {
        std::string_view rest = ns.commands;
        // Splits on single blanks. A run of blanks yields empty pieces, which are skipped, and the
        // last piece is the one whose find returns npos.
        while (!rest.empty()) {
            const auto blank = rest.find(' ');
            const auto command = rest.substr(0, blank);
            if (!command.empty()) {
                std::string key = "plugin:" + std::string(ns.plugin) + "|" + std::string(command);
                set.grants[key] = {main_window_grant()};
            }
            rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
        }
    }

    // One counter across all scoped commands keeps every scope id unique within the set.
    std::uint32_t next_scope = 1;
    for (const auto& sg : k_scoped_grants) {
        // at() throws std::out_of_range for a key the loop above did not create. clear() then
        // drops the plain grant that loop made, so only the grants built here remain.
        auto& grants = set.grants.at(std::string(sg.key));
        grants.clear();
        for (int i = 0; i < sg.scoped_grants; ++i) {
            const auto id = next_scope++;
            set.command_scopes.emplace(id, scope_of(sg.scope));
            grants.push_back(main_window_grant(id));
        }
        // For fs exists this leaves one scoped grant and one plain grant. A call that both grants
        // fit gets the scoped grant's scope only, since the plain one adds none.
        if (sg.unscoped_grant) grants.push_back(main_window_grant());
    }

    global_scope fs;
    fs.allow = path_entries(k_fs_global_allow);
    fs.deny = path_entries(k_fs_global_deny);
    // Global scopes are keyed by plugin name, which check_plugin_call cuts out of the command key.
    // Every plugin other than fs and opener gets none.
    set.global_scopes.emplace("fs", std::move(fs));
    global_scope opener;
    opener.allow = entries(scope_entry::kind::url, k_opener_global_allow);
    set.global_scopes.emplace("opener", std::move(opener));
    return set;
}

// Trace: pattern "ma*" against label "main". 'm' and 'a' match; '*' records star=2 and mark=2. 'i'
// finds the pattern exhausted, so it backtracks to p=3 and s=3, and 'n' does the same to s=4. The
// loop ends with p equal to the pattern size, so the result is true.
bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with backtracking to the last `*`.
    std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
    while (s < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[s])) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = s;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            s = ++mark;
        } else {
            // A mismatch with no star seen yet cannot be recovered, e.g. "main" against "mainx".
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<plugin_access> check_plugin_call(const capability_set& set, std::string_view key,
                                               std::string_view window_label, std::string_view webview_label,
                                               bool local) {
    // An applying denial refuses the call before any grant is consulted. The maps' std::less<>
    // comparator lets find take the string_view key without building a string.
    if (auto denied = set.denied.find(key); denied != set.denied.end()) {
        for (const auto& g : denied->second) {
            if (grant_applies(g, window_label, webview_label, local)) return std::nullopt;
        }
    }
    auto found = set.grants.find(key);
    // A key with no grants is refused even when no denial names it.
    if (found == set.grants.end()) return std::nullopt;

    plugin_access access;
    bool any = false;
    for (const auto& g : found->second) {
        if (!grant_applies(g, window_label, webview_label, local)) continue;
        any = true;
        if (g.scope_id) {
            // A scope id missing from command_scopes is passed over; the call stays permitted,
            // just without that scope.
            if (auto s = set.command_scopes.find(*g.scope_id); s != set.command_scopes.end()) {
                access.command_scopes.push_back(&s->second);
            }
        }
    }
    // The key has grants, but none fits this caller's context and labels.
    if (!any) return std::nullopt;

    // "plugin:NAME|CMD" → the global scope of NAME.
    constexpr std::string_view prefix = "plugin:";
    if (key.starts_with(prefix)) {
        auto rest = key.substr(prefix.size());
        // For "plugin:fs|read_file" this yields "fs". Without a '|', find returns npos and the
        // whole rest is taken. Keys without the prefix never get a global scope.
        auto plugin = rest.substr(0, rest.find('|'));
        if (auto g = set.global_scopes.find(plugin); g != set.global_scopes.end()) access.global_scope = &g->second;
    }
    return access;
}

} // namespace vexlorin::manifest
