#pragma once
// The file-system scopes of a permitted plugin call: path patterns with path
// variables, the host's own files, and the run-time list of paths picked in
// dialogs.

#include "capabilities.hpp"
#include "path_variables.hpp"
#include "platform/result.hpp"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vexlorin {

// empty when unknown.
struct path_variables {
    std::filesystem::path download, document, desktop;
    std::filesystem::path app_data, app_local_data, app_config, app_cache, app_log;
    std::filesystem::path home, data, config, cache, temp;

    // The one mapping from a variable to its directory.
    const std::filesystem::path& directory(manifest::path_variable variable) const;
};
// From the environment: XDG base and user directories, joined with the identifier.
path_variables path_variables_for(std::string_view identifier);

// A user directory as a grant may use it: empty when it is unset, relative,
// or resolves to the home directory itself or to one of its parents (setting
// a user directory to $HOME is how XDG disables it; "$DESKTOP/**" must not
// then open the whole home).
std::filesystem::path usable_user_dir(const std::filesystem::path& dir, const std::filesystem::path& home);

// Makes a path absolute (relative to `base`, else the working directory),
// removes ".", ".." and repeated separators, then resolves symbolic links in
// the part that exists. Fails when the path is empty or cannot be resolved.
result<std::filesystem::path> resolve_path(std::string_view path, const std::filesystem::path& base = {});

// A path pattern with its variable replaced: "$APPLOCALDATA/cookies". Empty
// when the variable is unknown or unresolved.
std::filesystem::path expand_path_pattern(std::string_view pattern, const path_variables& vars);
// Component-wise glob: `**` any number of components (none included), `*` and
// `?` within one component.
bool path_pattern_matches(const std::filesystem::path& pattern, const std::filesystem::path& path);

// Paths the user picked in open and save dialogs. It only grows, and is
// shared by the dialog and file-system commands on any thread.
class picked_paths {
public:
    void add(const std::filesystem::path& resolved);
    bool contains(const std::filesystem::path& resolved) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::filesystem::path> m_paths;
};

// What a file-system command does with its path. The host's own files are
// refused to every use but one: the page may ask whether the vault snapshot
// exists and remove it (re-keying a vault does both).
enum class fs_use { content, presence, removal };

// The host's own files beside the page's, which the vault plugin and the HTTP
// client open themselves: the vault snapshot and the copy a re-key writes
// beside it, the salt of the key derivation, their temporary files, and the
// HTTP client's cookie jar (with its temporary file).
struct own_file {
    std::string_view pattern;
    bool presence_and_removal; // `exists` and `remove` admitted
};
inline constexpr own_file k_own_files[] = {
    {"$APPLOCALDATA/vault.hold", true}, {"$APPLOCALDATA/vault.hold.rekey", true}, {"$APPLOCALDATA/.vault.hold*", false},
    {"$APPLOCALDATA/salt.txt", false},  {"$APPLOCALDATA/.salt.txt*", false},      {"$APPCACHE/.cookies*", false},
};

class fs_scope {
public:
    fs_scope(path_variables vars, const picked_paths& picked) : m_vars(std::move(vars)), m_picked(picked) {}

    // The resolved path when a call with `access` may touch `path`, else
    // "forbidden path: PATH". Deny patterns and the host's own files win over
    // allow patterns and picks.
    result<std::filesystem::path> check(const manifest::plugin_access& access, std::string_view path,
                                        const std::filesystem::path& base = {}, fs_use use = fs_use::content) const;
    // Whether a denied path or one of the host's own files lies below `dir`
    // (a recursive removal would reach it).
    bool holds_denied(const manifest::plugin_access& access, const std::filesystem::path& resolved_dir) const;

    const path_variables& variables() const { return m_vars; }

private:
    std::filesystem::path expand(std::string_view pattern) const;

    path_variables m_vars;
    const picked_paths& m_picked;
};

} // namespace vexlorin
