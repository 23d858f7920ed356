/*
 * Resolves the XDG base directories and the app's directories under them, and keeps those
 * directories to the user alone. When no home can be found the path functions give an empty path,
 * and each layer above passes that emptiness on instead of joining onto it. The engine's loose
 * storage entries are gathered into their own directory once. Directories are created with
 * owner-only modes and a default ACL, and what already exists below a directory can be tightened
 * afterwards.
 */
#include "platform/dirs.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vexlorin::dirs {
namespace {

std::filesystem::path home() {
    // An empty HOME counts as unset, and the password database is asked next.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::filesystem::path xdg(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && *v) {
        std::filesystem::path p(v);
        // A relative value is ignored, as the XDG base directory rules ask, and the fallback under
        // home is used instead.
        if (p.is_absolute()) return p;
    }
    auto h = home();
    return h.empty() ? h : h / fallback;
}

} // namespace

std::filesystem::path data_home() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path config_home() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path cache_home() { return xdg("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path app_local_data(std::string_view identifier) {
    auto base = data_home();
    return base.empty() ? base : base / identifier;
}
std::filesystem::path app_config(std::string_view identifier) {
    auto base = config_home();
    return base.empty() ? base : base / identifier;
}
std::filesystem::path app_cache(std::string_view identifier) {
    auto base = cache_home();
    return base.empty() ? base : base / identifier;
}

std::filesystem::path web_view_storage(std::string_view identifier) {
    auto base = app_local_data(identifier);
    return base.empty() ? base : base / k_web_view_storage;
}

void move_loose_web_view_storage(const std::filesystem::path& data_dir, const std::filesystem::path& storage) {
    std::error_code ec;
    // symlink_status makes even a dangling link at the storage path count as present, so nothing
    // is moved twice. Errors go to `ec` and are never thrown.
    if (data_dir.empty() || std::filesystem::exists(std::filesystem::symlink_status(storage, ec))) return;
    // What the engine writes below its base directories.
    static constexpr std::array<std::string_view, 15> k_entries = {
        "CacheStorage", "WebKitCache",     "databases",      "deviceidhashsalts", "hsts-storage.sqlite",
        "localstorage", "mediakeys",       "serviceworkers", "storage",           "itp",
        "cookies",      "cookies-journal", "cookies-wal",    "cookies-shm",       "hsts-storage.sqlite-journal",
    };
    bool any = false;
    for (const auto name : k_entries)
        any = any || std::filesystem::exists(std::filesystem::symlink_status(data_dir / name, ec));
    // The storage directory is created only when there is something to move into it.
    if (!any) return;
    // This fails when the directory appeared meanwhile or cannot be made, and either way nothing
    // is moved.
    if (::mkdir(storage.c_str(), 0700) != 0) return;
    for (const auto name : k_entries) {
        const auto from = data_dir / name;
        if (std::filesystem::exists(std::filesystem::symlink_status(from, ec)))
            std::filesystem::rename(from, storage / name, ec);
    }
}

namespace {

// A default ACL of the owner's rights alone, in the kernel's extended
// attribute form: a version, then (tag, permissions, id) entries, all
// little-endian.
bool set_owner_only_default_acl(const std::filesystem::path& dir) {
    // Three entries of eight bytes follow a four-byte version, 28 bytes in all. The owner gets 7
    // (read, write, execute), and the owning group and others get 0.
    constexpr std::uint16_t k_user_obj = 0x01, k_group_obj = 0x04, k_other = 0x20;
    std::vector<unsigned char> acl;
    auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(2, 4);
    for (const auto& [tag, perm] : {std::pair{k_user_obj, 7}, std::pair{k_group_obj, 0}, std::pair{k_other, 0}}) {
        put(tag, 2);
        put(static_cast<std::uint32_t>(perm), 2);
        put(0xffffffffu, 4);
    }
    return ::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

} // namespace

std::error_code make_private_directory(const std::filesystem::path& dir) {
    std::filesystem::path so_far;
    // Walks the path one component at a time, so each missing ancestor is created in turn. `stat`
    // follows links, so a link to a directory passes.
    for (const auto& part : dir) {
        so_far /= part;
        struct stat st {};
        if (::stat(so_far.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
            continue;
        }
        if (errno != ENOENT) return {errno, std::generic_category()};
        // EEXIST covers a directory that someone else made between the stat and the mkdir.
        if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
        // The umask may have taken bits of the owner's too.
        ::chmod(so_far.c_str(), 0700);
    }
    ::chmod(dir.c_str(), 0700);
    // Without ACLs in the file system, the directory's own mode still keeps
    // everything inside it from others.
    set_owner_only_default_acl(dir);
    return {};
}

void restrict_to_owner(const std::filesystem::path& dir) {
    std::error_code ec;
    const auto top = std::filesystem::symlink_status(dir, ec);
    // symlink_status does not count a top-level symbolic link as a directory, so such a link is
    // left alone.
    if (ec || !std::filesystem::is_directory(top)) return;
    auto tighten = [](const std::filesystem::path& path, std::filesystem::perms perms) {
        const auto mode = static_cast<mode_t>(perms) & 07777;
        // Keeps the owner's bits and the setuid, setgid and sticky bits. For example, 0755 becomes
        // 0700 and 0644 becomes 0600, while 0700 is not touched at all.
        if ((mode & 077) != 0) ::chmod(path.c_str(), mode & 07700);
    };
    tighten(dir, top.permissions());
    // Directories that deny permission are skipped. Any other iteration error ends the walk and
    // leaves the rest as it was.
    for (std::filesystem::recursive_directory_iterator
             it(dir, std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const auto st = it->symlink_status(ec);
        if (ec) {
            ec.clear();
            continue;
        }
        // chmod would follow a link and change its target, which may lie outside `dir`.
        if (std::filesystem::is_symlink(st)) continue;
        tighten(it->path(), st.permissions());
    }
}

} // namespace vexlorin::dirs
