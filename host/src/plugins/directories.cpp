#include "plugins/directories.hpp"

#include "platform/dirs.hpp"

#include <glib.h>

#include <cctype>
#include <string>

namespace vexlorin::plugins {

std::optional<std::filesystem::path> named_directory(std::string_view name, const path_variables& vars) {
    if (name.starts_with('$')) name.remove_prefix(1);
    std::string key;
    for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::filesystem::path dir;
    if (key == "applocaldata") dir = vars.app_local_data;
    else if (key == "appdata") dir = vars.app_data;
    else if (key == "appconfig") dir = vars.app_config;
    else if (key == "appcache") dir = vars.app_cache;
    else if (key == "applog") dir = vars.app_log;
    else if (key == "download") dir = vars.download;
    else if (key == "document") dir = vars.document;
    else if (key == "desktop") dir = vars.desktop;
    else if (key == "home") dir = g_get_home_dir() ? std::filesystem::path(g_get_home_dir()) : std::filesystem::path();
    else if (key == "data" || key == "localdata") dir = dirs::data_home();
    else if (key == "config") dir = dirs::config_home();
    else if (key == "cache") dir = dirs::cache_home();
    else if (key == "temp") dir = g_get_tmp_dir();
    else return std::nullopt;
    if (dir.empty() || dir.is_relative()) return std::nullopt;
    return dir;
}

} // namespace vexlorin::plugins
