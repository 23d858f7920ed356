#pragma once
// Permission bits of the files and directories the page creates through the
// file-system commands.

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/types.h>

namespace vexlorin::plugins {

// The "mode" option of write_file and mkdir: its permission bits only (no
// set-user-id, set-group-id or sticky bit), or `fallback` when it is not an
// integer that is not negative.
mode_t permission_bits(const nlohmann::json& mode, mode_t fallback);

// Creates `path` and its missing parents: the last one with `mode`, the
// parents with 0777, each through the process umask like any directory the
// program makes. Directories that exist keep their permissions.
result<void> make_directories(const std::filesystem::path& path, mode_t mode);

} // namespace vexlorin::plugins
