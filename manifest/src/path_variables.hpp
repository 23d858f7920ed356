#pragma once
// The named base directories, one table for all their uses: the variables of
// the grants' path patterns ("$APPLOCALDATA/**") and the base directories of
// the path and file-system commands ("AppLocalData"). Names compare without
// regard to case; a leading "$" is allowed.

#include <optional>
#include <string>
#include <string_view>

namespace vexlorin::manifest {

enum class path_variable {
    app_local_data, // the app-local data directory (the web view's storage lives there)
    app_data,       // the same directory
    app_config,
    app_cache,
    app_log, // "logs" below the app-local data directory
    download,
    document,
    desktop,
    home,
    data, // the XDG data directory
    local_data,
    config,
    cache,
    temp,
};

// As the commands spell it: "AppLocalData".
std::string_view path_variable_name(path_variable variable);
std::optional<path_variable> find_path_variable(std::string_view name);
// The pattern form: "$APPLOCALDATA", or "$APPLOCALDATA/" and `below`.
std::string path_pattern(path_variable variable, std::string_view below = {});

} // namespace vexlorin::manifest
