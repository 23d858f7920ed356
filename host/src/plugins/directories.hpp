#pragma once
// Named base directories of the path and file-system commands: the path
// variables of manifest/path_variables.hpp ("AppLocalData", "Download",
// "Home", "Temp", ...; compared without regard to case, a leading "$" allowed).

#include "framework/fs_scope.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vexlorin::plugins {

// Nothing when the name is unknown or the directory cannot be determined.
std::optional<std::filesystem::path> named_directory(std::string_view name, const path_variables& vars);

} // namespace vexlorin::plugins
