/*
 * Maps each path_variable to the spelling the path and file-system commands use, and back, and
 * builds the upper-case "$NAME" form used in scope entries. All three functions read the one
 * k_names table, so a new variable needs a row there to be named, found or patterned.
 */
#include "path_variables.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace vexlorin::manifest {
namespace {

// One row for each of the 14 enumerators. path_variable_name returns an empty view for a value
// without a row.
constexpr std::array<std::pair<path_variable, std::string_view>, 14> k_names = {{
    {path_variable::app_local_data, "AppLocalData"},
    {path_variable::app_data, "AppData"},
    {path_variable::app_config, "AppConfig"},
    {path_variable::app_cache, "AppCache"},
    {path_variable::app_log, "AppLog"},
    {path_variable::download, "Download"},
    {path_variable::document, "Document"},
    {path_variable::desktop, "Desktop"},
    {path_variable::home, "Home"},
    {path_variable::data, "Data"},
    {path_variable::local_data, "LocalData"},
    {path_variable::config, "Config"},
    {path_variable::cache, "Cache"},
    {path_variable::temp, "Temp"},
}};

// Lengths must match first, so "Data" never matches "AppData". The unsigned char casts keep
// std::tolower defined for bytes above 127.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view path_variable_name(path_variable variable) {
    for (const auto& [v, name] : k_names) {
        if (v == variable) return name;
    }
    return {};
}

std::optional<path_variable> find_path_variable(std::string_view name) {
    // Only one leading '$' is dropped, so "$applocaldata" finds app_local_data but "$$Temp" finds
    // nothing.
    if (name.starts_with('$')) name.remove_prefix(1);
    for (const auto& [v, known] : k_names) {
        if (same_letters(name, known)) return v;
    }
    return std::nullopt;
}

std::string path_pattern(path_variable variable, std::string_view below) {
    std::string out = "$";
    for (char c : path_variable_name(variable)) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!below.empty()) {
        out += '/';
        out += below;
    }
    return out;
}

} // namespace vexlorin::manifest
