#include "platform/memory_trim.hpp"

#include <glib.h>

#include <fstream>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vexlorin {

std::optional<std::size_t> resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    if (!(statm >> pages >> resident)) return std::nullopt;
    const long page = sysconf(_SC_PAGESIZE);
    return resident * static_cast<std::size_t>(page > 0 ? page : 4096);
}

std::size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer replaces malloc; glibc's arenas are then empty.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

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
            if (now && !memory_trim_due(*now, after_last_trim)) return G_SOURCE_CONTINUE;
            malloc_trim(0);
            after_last_trim = sample_memory();
            return G_SOURCE_CONTINUE;
        },
        nullptr);
}

} // namespace vexlorin
