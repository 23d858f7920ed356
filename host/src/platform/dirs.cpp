#include "platform/dirs.hpp"

#include <cstdlib>
#include <pwd.h>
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

} // namespace vexlorin::dirs
