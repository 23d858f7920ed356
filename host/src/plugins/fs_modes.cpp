/*
 * Turns a JSON mode into permission bits, and creates directory chains one component at a time.
 */
#include "plugins/fs_modes.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vexlorin::plugins {

mode_t permission_bits(const nlohmann::json& mode, mode_t fallback) {
    if (!mode.is_number_integer() || mode.get<std::int64_t>() < 0) return fallback;
    // Example: 2541 (octal 4755) masks to octal 755, dropping the set-user-id bit.
    return static_cast<mode_t>(mode.get<std::int64_t>() & 0777);
}

result<void> make_directories(const std::filesystem::path& path, mode_t mode) {
    const std::filesystem::path last = path.lexically_normal();
    std::filesystem::path so_far;
    for (const auto& part : last) {
        if (part.empty()) continue; // a trailing separator
        so_far /= part;
        // Each prefix is tried with mkdir; EEXIST is accepted only if the entry is a directory, so
        // a file in the way fails with ENOTDIR.
        if (::mkdir(so_far.c_str(), so_far == last ? mode : 0777) == 0) continue;
        const int err = errno;
        if (err != EEXIST) return fail(std::strerror(err));
        struct stat st {};
        if (::stat(so_far.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(std::strerror(ENOTDIR));
    }
    return {};
}

} // namespace vexlorin::plugins
