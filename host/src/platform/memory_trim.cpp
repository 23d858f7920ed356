/*
 * Samples the resident set from /proc/self/statm and the allocator's in-use bytes from mallinfo2.
 * A main-loop timer calls malloc_trim only when memory_trim_due finds enough change since the
 * sample taken right after the previous trim, which a function-local static keeps.
 */
#include "platform/memory_trim.hpp"

#include <glib.h>

#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace vexlorin {

std::optional<std::size_t> resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    // The second field of statm is the count of resident pages; a failed read gives nothing.
    if (!(statm >> pages >> resident)) return std::nullopt;
    const long page = sysconf(_SC_PAGESIZE);
    // For example, 3000 resident pages of 4096 bytes give 12288000 bytes; 4096 is used when
    // sysconf reports no size.
    return resident * static_cast<std::size_t>(page > 0 ? page : 4096);
}

std::size_t allocated_bytes() { return mallinfo2().uordblks; }

std::optional<memory_sample> sample_memory() {
    const auto resident = resident_bytes();
    if (!resident) return std::nullopt;
    return memory_sample{*resident, allocated_bytes()};
}

void start_memory_trimming(unsigned seconds) {
    // Main thread only, like the timer.
    static std::optional<memory_sample> after_last_trim;
    g_timeout_add_seconds(
        seconds,
        [](gpointer) -> gboolean {
            const auto now = sample_memory();
            // When no sample can be taken, the trim goes ahead.
            if (now && !memory_trim_due(*now, after_last_trim)) return G_SOURCE_CONTINUE;
            malloc_trim(0);
            // The baseline is sampled after the trim, so later growth is measured from memory as
            // it is once returned.
            after_last_trim = sample_memory();
            return G_SOURCE_CONTINUE;
        },
        nullptr);
}

} // namespace vexlorin
