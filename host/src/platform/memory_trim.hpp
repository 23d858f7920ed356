#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace vexlorin {

// glibc keeps blocks freed between live ones in its arenas until it is asked
// to give them back (malloc_trim). Asking walks every arena and advises the
// kernel about every free range again, even ranges it already gave back: in
// the idle host a tenth of a second or more of CPU each time. So the host
// asks only once its resident set has grown by
// `k_trim_growth` since it last asked: after a large sync, not while idle.
inline constexpr std::size_t k_trim_growth = 8u << 20;

// Whether to trim now, given the resident set now and the one measured right
// after the last trim (nothing: never trimmed yet).
inline bool memory_trim_due(std::size_t resident, std::optional<std::size_t> after_last_trim) {
    return !after_last_trim || resident >= *after_last_trim + k_trim_growth;
}

// The resident set of this process in bytes (/proc/self/statm); nothing when
// it cannot be read.
inline std::optional<std::size_t> resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    if (!(statm >> pages >> resident)) return std::nullopt;
    const long page = sysconf(_SC_PAGESIZE);
    return resident * static_cast<std::size_t>(page > 0 ? page : 4096);
}

} // namespace vexlorin
