/*
 * Decides whether a plugin call may touch a path. resolve_path turns the request into an absolute,
 * normalized path with its links resolved, expand_path_pattern replaces a pattern's leading
 * $VARIABLE with that variable's canonical directory, and match_components compares the two
 * component by component. fs_scope::check tries the host's own files first, then every deny list,
 * then every allow list, then the picked paths, so any deny wins over any allow. holds_denied asks
 * the wider question of whether a deny could reach anything beneath a directory.
 */
#include "framework/fs_scope.hpp"

#include "platform/dirs.hpp"
#include "platform/glib_ptr.hpp"

#include <glib.h>

#include <algorithm>
#include <vector>

namespace vexlorin {
namespace fs = std::filesystem;
namespace {

// Each component goes through the manifest's label glob, so `*` and `?` never cross a separator.
bool component_glob(std::string_view pattern, std::string_view name) { return manifest::label_matches(pattern, name); }

// A backtracking matcher in which pi and si index the next pattern and path components. A "**"
// tries every split, from consuming nothing (k == si) to consuming the rest: pattern [/,home,**,a]
// against [/,home,x,y,a] tries k = 2, 3 and 4, and succeeds at 4.
bool match_components(const std::vector<std::string>& pat, std::size_t pi, const std::vector<std::string>& path,
                      std::size_t si) {
    while (pi < pat.size()) {
        if (pat[pi] == "**") {
            for (std::size_t k = si; k <= path.size(); ++k) {
                if (match_components(pat, pi + 1, path, k)) return true;
            }
            return false;
        }
        if (si >= path.size() || !component_glob(pat[pi], path[si])) return false;
        ++pi;
        ++si;
    }
    // The whole path must be consumed: [/,home,*] does not match [/,home,a,b].
    return si == path.size();
}

// On an absolute path the first component is "/", which the pattern must then also start with.
// Empty elements from a trailing separator are dropped, so "dir/" and "dir" give the same list.
std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p) {
        if (part.empty()) continue;
        out.push_back(part.string());
    }
    return out;
}

// Resolves links so the directory compares with a resolved path; if resolution fails, the
// normalized text is used instead.
fs::path canonical_base(const fs::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    auto c = fs::weakly_canonical(dir.lexically_normal(), ec);
    return ec ? dir.lexically_normal() : c;
}

// GLib's null for an unset directory becomes an empty path, which usable_user_dir returns as
// empty.
fs::path special_dir(GUserDirectory which) {
    const char* d = g_get_user_special_dir(which);
    const char* home = g_get_home_dir();
    return usable_user_dir(d ? fs::path(d) : fs::path(), home ? fs::path(home) : fs::path());
}

// Whether `dir` is `path` itself or one of its parents (both absolute and normal).
bool is_same_or_parent(const fs::path& dir, const fs::path& path) {
    // dir's components are walked alongside path's, and path may be longer: dir /home against path
    // /home/u matches "/" and "home", so the result is true.
    auto d = dir.begin();
    auto p = path.begin();
    for (; d != dir.end(); ++d, ++p) {
        if (d->empty()) continue; // a trailing separator
        if (p == path.end() || *d != *p) return false;
    }
    return true;
}

// Whether a deny pattern could match `dir` or something below it: the
// directory matches the pattern's leading components, or the pattern turns to
// "**" inside the directory.
bool pattern_reaches_below(const std::vector<std::string>& pat, const std::vector<std::string>& dir) {
    // dir [/,home,u] with pattern [/,home,u,x] gives true, and so does [/,**]. With pattern
    // [/,home] it gives false, because the pattern stops above the directory without a "**".
    std::size_t i = 0;
    for (; i < dir.size() && i < pat.size(); ++i) {
        if (pat[i] == "**") return true;
        if (!component_glob(pat[i], dir[i])) return false;
    }
    return !pat.empty() && i == dir.size();
}

} // namespace

// When the directory is usable it is returned as given, not in its resolved form.
fs::path usable_user_dir(const fs::path& dir, const fs::path& home) {
    if (dir.empty() || dir.is_relative()) return {};
    const fs::path resolved = canonical_base(dir);
    // A user directory at the file-system root would open everything.
    if (resolved == resolved.root_path()) return {};
    // Home is resolved too, so that a link on either side cannot hide the equality.
    if (!home.empty() && home.is_absolute() && is_same_or_parent(resolved, canonical_base(home))) return {};
    return dir;
}

path_variables path_variables_for(std::string_view identifier) {
    path_variables v;
    v.download = special_dir(G_USER_DIRECTORY_DOWNLOAD);
    v.document = special_dir(G_USER_DIRECTORY_DOCUMENTS);
    v.desktop = special_dir(G_USER_DIRECTORY_DESKTOP);
    v.app_local_data = dirs::app_local_data(identifier);
    // APPDATA and APPLOCALDATA name one directory.
    v.app_data = v.app_local_data;
    v.app_config = dirs::app_config(identifier);
    v.app_cache = dirs::app_cache(identifier);
    // When the local data directory is unknown, app_log stays empty rather than becoming a
    // relative "logs", so "$APPLOG/..." matches nothing.
    if (!v.app_local_data.empty()) v.app_log = v.app_local_data / "logs";
    if (const char* home = g_get_home_dir()) v.home = home;
    v.data = dirs::data_home();
    v.config = dirs::config_home();
    v.cache = dirs::cache_home();
    if (const char* tmp = g_get_tmp_dir()) v.temp = tmp;
    return v;
}

const fs::path& path_variables::directory(manifest::path_variable variable) const {
    using pv = manifest::path_variable;
    switch (variable) {
    case pv::app_local_data:
        return app_local_data;
    case pv::app_data:
        return app_data;
    case pv::app_config:
        return app_config;
    case pv::app_cache:
        return app_cache;
    case pv::app_log:
        return app_log;
    case pv::download:
        return download;
    case pv::document:
        return document;
    case pv::desktop:
        return desktop;
    case pv::home:
        return home;
    case pv::data:
        return data;
    case pv::local_data:
        return data;
    case pv::config:
        return config;
    case pv::cache:
        return cache;
    case pv::temp:
        return temp;
    }
    // Reached only for a value outside the enumeration.
    return temp;
}

// With base /srv/x, "notes/../a.txt" becomes /srv/x/a.txt before links in its existing part are
// resolved.
result<fs::path> resolve_path(std::string_view path, const fs::path& base) {
    // A NUL would end the path early in any system call.
    if (path.empty() || path.find('\0') != std::string_view::npos) return fail("invalid path");
    fs::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        // Without a base, the process's working directory is used, and failing to read it refuses
        // the path.
        fs::path root = base.empty() ? fs::current_path(ec) : base;
        if (ec || root.empty()) return fail("invalid path");
        p = root / p;
    }
    // Normalizing first removes ".." by text, so "a/link/.." becomes "a" without following the
    // link.
    p = p.lexically_normal();
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(p, ec);
    if (ec) return fail(ec.message());
    // weakly_canonical keeps a trailing separator of its input; drop it so
    // "dir/" and "dir" are the same path.
    auto text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Only a leading "$NAME" up to the first "/" is replaced; a pattern without "$" is only
// normalized. With app_cache /home/u/.cache/id, "$APPCACHE/.cookies*" gives
// /home/u/.cache/id/.cookies*. An unknown variable, or an empty or relative directory, gives an
// empty path, which matches nothing.
fs::path expand_path_pattern(std::string_view pattern, const path_variables& vars) {
    if (pattern.empty() || pattern.front() != '$') return fs::path(pattern).lexically_normal();
    const auto slash = pattern.find('/');
    // "slash - 1" leaves out the "$"; with no slash the name runs to the end.
    const auto name = pattern.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const auto variable = manifest::find_path_variable(name);
    const fs::path* dir = variable ? &vars.directory(*variable) : nullptr;
    if (!dir || dir->empty() || dir->is_relative()) return {};
    fs::path out = canonical_base(*dir);
    if (slash != std::string_view::npos) out /= fs::path(pattern.substr(slash + 1));
    return out.lexically_normal();
}

bool path_pattern_matches(const fs::path& pattern, const fs::path& path) {
    // The empty expansion of an unknown variable ends here, as does any relative pattern; neither
    // ever matches.
    if (pattern.empty() || !pattern.is_absolute() || !path.is_absolute()) return false;
    return match_components(components(pattern), 0, components(path), 0);
}

// Callers pass the resolved form, because contains compares exact paths with check's resolved
// output.
void picked_paths::add(const fs::path& resolved) {
    std::lock_guard lock(m_mutex);
    m_paths.insert(resolved);
}

bool picked_paths::contains(const fs::path& resolved) const {
    std::lock_guard lock(m_mutex);
    return m_paths.count(resolved) > 0;
}

fs::path fs_scope::expand(std::string_view pattern) const { return expand_path_pattern(pattern, m_vars); }

// Every refusal, whatever rule caused it, is the same not_allowed error quoting the path as given.
result<fs::path> fs_scope::check(const manifest::plugin_access& access, std::string_view path, const fs::path& base,
                                 fs_use use) const {
    const std::string refusal = "forbidden path: " + std::string(path);
    auto resolved = resolve_path(path, base);
    if (!resolved) return fail(error_code::not_allowed, refusal);

    for (const auto& own : k_own_files) {
        // Own files flagged presence_and_removal are skipped unless content is asked for:
        // vault.hold asked with fs_use::presence passes here, but still needs an allow pattern or
        // a pick.
        if (own.presence_and_removal && use != fs_use::content) continue;
        if (path_pattern_matches(expand(own.pattern), *resolved)) return fail(error_code::not_allowed, refusal);
    }

    // The command's scopes come first and the global scope last; since every deny list is checked
    // before any allow list, the order does not change the outcome.
    std::vector<const manifest::scope_lists*> lists(access.command_scopes.begin(), access.command_scopes.end());
    if (access.global_scope) lists.push_back(access.global_scope);
    for (const auto* l : lists) {
        for (const auto& e : l->deny) {
            if (e.what == manifest::scope_entry::kind::path && path_pattern_matches(expand(e.pattern), *resolved)) {
                return fail(error_code::not_allowed, refusal);
            }
        }
    }
    for (const auto* l : lists) {
        for (const auto& e : l->allow) {
            if (e.what == manifest::scope_entry::kind::path && path_pattern_matches(expand(e.pattern), *resolved)) {
                return resolved;
            }
        }
    }
    // A path picked in a dialog is admitted without an allow pattern, but only after the deny
    // checks.
    if (m_picked.contains(*resolved)) return resolved;
    return fail(error_code::not_allowed, refusal);
}

// Unlike check, the host's own files count here for every use, whatever their presence_and_removal
// flag.
bool fs_scope::holds_denied(const manifest::plugin_access& access, const fs::path& resolved_dir) const {
    std::vector<const manifest::scope_lists*> lists(access.command_scopes.begin(), access.command_scopes.end());
    if (access.global_scope) lists.push_back(access.global_scope);
    const auto dir = components(resolved_dir);
    for (const auto* l : lists) {
        for (const auto& e : l->deny) {
            if (e.what == manifest::scope_entry::kind::path &&
                pattern_reaches_below(components(expand(e.pattern)), dir))
                return true;
        }
    }
    for (const auto& own : k_own_files) {
        if (pattern_reaches_below(components(expand(own.pattern)), dir)) return true;
    }
    return false;
}

} // namespace vexlorin
