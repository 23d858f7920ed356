#pragma once

#include <cstddef>
#include <optional>

namespace vexlorin {

// glibc keeps blocks freed between live ones in its arenas until it is asked
// to give them back (malloc_trim). Asking walks every arena and advises the
// kernel about every free range again, even ranges it already gave back: in
// the idle host a tenth of a second or more of CPU each time. So the host
// asks only when something changed by `k_trim_growth` since it last asked:
// - its resident set grew (after a large sync), or
// - the bytes its allocator hands out from the arenas fell (after a peak of
//   large transient buffers: freed, they stay resident in the arenas, and the
//   resident set, measured at the peak when the host last asked, shows no
//   growth).
// Not while idle.
inline constexpr std::size_t k_trim_growth = 8u << 20;

// What the host's memory looks like at one moment.
struct memory_sample {
    std::size_t resident = 0;  // the resident set
    std::size_t allocated = 0; // bytes in use from the allocator's arenas
};

// Whether to trim now, given the sample now and the one taken right after
// the last trim (nothing: never trimmed yet).
inline bool memory_trim_due(const memory_sample& now, const std::optional<memory_sample>& after_last_trim) {
    if (!after_last_trim) return true;
    return now.resident >= after_last_trim->resident + k_trim_growth ||
           now.allocated + k_trim_growth <= after_last_trim->allocated;
}

// The resident set of this process in bytes (/proc/self/statm); nothing when
// it cannot be read.
std::optional<std::size_t> resident_bytes();
// The bytes in use from the allocator's arenas (not the large blocks mapped
// on their own, which go back when freed).
std::size_t allocated_bytes();
// Both, or nothing when the resident set cannot be read.
std::optional<memory_sample> sample_memory();

// Every `seconds` on the main loop: trims when memory_trim_due says so.
void start_memory_trimming(unsigned seconds);

} // namespace vexlorin
