#pragma once
// Installing a verified update package. The host installs one kind of
// package, "bin": the program's self-contained executable (the front end is
// compiled into it), which replaces the running executable's file atomically.

#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlorin::updater {

inline constexpr std::string_view k_package_kind = "bin";

// The release manifest's platform keys this host accepts, in the order they
// are tried: "linux-ARCH-bin", then "linux-ARCH".
std::vector<std::string> platform_keys();

// The running program's executable, resolved on the first call (the host
// calls it at start-up, before an update can replace the file). Empty when
// it cannot be resolved.
const std::filesystem::path& running_executable();

// Replaces `target` (an existing executable file) with `package`: writes a
// temporary file in the same directory, gives it the old file's permission
// bits, syncs it, renames it over the old file and syncs the directory. On
// failure the old file is left as it was and no temporary file remains.
result<void> install_executable(std::span<const std::uint8_t> package, const std::filesystem::path& target);

// Removes the temporary files that installs into `target`'s directory left
// behind when they were interrupted (the process ended mid-write). A file an
// install is still writing is locked by it and stays. Returns how many were
// removed.
std::size_t remove_interrupted_installs(const std::filesystem::path& target);

} // namespace vexlorin::updater
