#include "platform/dirs.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlorin::dirs {
namespace {

std::filesystem::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::filesystem::path xdg(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && *v) {
        std::filesystem::path p(v);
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
    if (!any) return;
    if (::mkdir(storage.c_str(), 0700) != 0) return;
    for (const auto name : k_entries) {
        const auto from = data_dir / name;
        if (std::filesystem::exists(std::filesystem::symlink_status(from, ec)))
            std::filesystem::rename(from, storage / name, ec);
    }
}

void restrict_to_owner(const std::filesystem::path& dir) {
    std::error_code ec;
    const auto top = std::filesystem::symlink_status(dir, ec);
    if (ec || !std::filesystem::is_directory(top)) return;
    auto tighten = [](const std::filesystem::path& path, std::filesystem::perms perms) {
        const auto mode = static_cast<mode_t>(perms) & 07777;
        if ((mode & 077) != 0) ::chmod(path.c_str(), mode & 07700);
    };
    tighten(dir, top.permissions());
    for (std::filesystem::recursive_directory_iterator
             it(dir, std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const auto st = it->symlink_status(ec);
        if (ec) {
            ec.clear();
            continue;
        }
        if (std::filesystem::is_symlink(st)) continue;
        tighten(it->path(), st.permissions());
    }
}

} // namespace vexlorin::dirs
