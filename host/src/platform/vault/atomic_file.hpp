#pragma once
// Whole-file reads and crash-safe replacement of a file.

#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vexlorin::vault {

// The file's bytes; nullopt when there is no file. A symbolic link, a
// directory or any other non-regular file, or a file above max_size, is an
// error.
result<std::optional<std::vector<std::uint8_t>>> read_whole_file(const std::filesystem::path& path,
                                                                 std::size_t max_size);

// Writes a temporary file in the same directory (mode 0600), flushes it to
// disk, renames it over `path` and flushes the directory. Readers see the old
// or the new contents, never a mix; on failure the old file is untouched and
// the temporary file is removed.
result<void> replace_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace vexlorin::vault
