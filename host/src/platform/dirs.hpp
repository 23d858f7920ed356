#pragma once
// The XDG directories the host uses, resolved the same way everywhere.

#include <filesystem>
#include <string_view>

namespace vexlorin::dirs {

// $XDG_*_HOME when it is an absolute path, else the conventional place under
// $HOME; nothing when neither is usable.
std::filesystem::path data_home();
std::filesystem::path config_home();
std::filesystem::path cache_home();

// The app-local directories: the XDG base joined with the identifier.
std::filesystem::path app_local_data(std::string_view identifier);
std::filesystem::path app_config(std::string_view identifier);
std::filesystem::path app_cache(std::string_view identifier);

} // namespace vexlorin::dirs
