#include "platform/memory_trim.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace vexlorin;

TEST(MemoryTrim, TrimsFirstThenOnlyAfterGrowth) {
    constexpr std::size_t mb = 1u << 20;
    struct row {
        std::size_t resident;
        std::optional<std::size_t> after_last_trim;
        bool due;
    };
    const std::vector<row> rows = {
        {100 * mb, std::nullopt, true},                  // never trimmed yet
        {100 * mb, 100 * mb, false},                     // idle: nothing grew
        {90 * mb, 100 * mb, false},                      // shrank on its own
        {100 * mb + k_trim_growth - 1, 100 * mb, false}, // just under the growth
        {100 * mb + k_trim_growth, 100 * mb, true},      // grew by the growth
        {300 * mb, 100 * mb, true},                      // after a large sync
    };
    for (const auto& r : rows)
        EXPECT_EQ(memory_trim_due(r.resident, r.after_last_trim), r.due)
            << r.resident / mb << " MB after " << (r.after_last_trim ? *r.after_last_trim / mb : 0) << " MB";
}

TEST(MemoryTrim, ReadsThisProcesssResidentSet) {
    const auto resident = resident_bytes();
    ASSERT_TRUE(resident.has_value());
    EXPECT_GT(*resident, 0u);
}
