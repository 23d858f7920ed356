/*
 * Maps a path variable name to its directory, giving nothing for an unknown name or for an empty
 * or relative directory.
 */
#include "plugins/directories.hpp"

namespace vexlorin::plugins {

std::optional<std::filesystem::path> named_directory(std::string_view name, const path_variables& vars) {
    const auto variable = manifest::find_path_variable(name);
    if (!variable) return std::nullopt;
    const auto& dir = vars.directory(*variable);
    if (dir.empty() || dir.is_relative()) return std::nullopt;
    return dir;
}

} // namespace vexlorin::plugins
