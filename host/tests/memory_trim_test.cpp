/*
 * Tests when a process memory trim is due, and the sampling of resident and allocated bytes.
 * memory_trim_due compares the current sample with the one taken after the last trim. A trim is
 * due on the first check, when resident bytes have grown by k_trim_growth, or when allocated bytes
 * have fallen by it. The rows probe each edge one byte below and at that step.
 */
#include "platform/memory_trim.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace vexlorin;

TEST(MemoryTrim, TrimsFirstThenOnlyAfterGrowthOrAFallFromAPeak) {
    constexpr std::size_t mb = 1u << 20;
    constexpr std::size_t step = k_trim_growth;
    struct row {
        const char* what;
        memory_sample now;
        std::optional<memory_sample> after_last_trim;
        bool due;
    };
    const memory_sample idle{180 * mb, 100 * mb};
    // Trimmed while large transient buffers were still in use.
    const memory_sample peak{1200 * mb, 1100 * mb};
    const std::vector<row> rows = {
        {"never trimmed yet", idle, std::nullopt, true},
        {"idle: nothing changed", idle, idle, false},
        {"shrank on its own", {170 * mb, 100 * mb}, idle, false},
        {"resident just under the growth", {180 * mb + step - 1, 100 * mb}, idle, false},
        {"resident grew by the growth", {180 * mb + step, 100 * mb}, idle, true},
        {"after a large sync", {500 * mb, 400 * mb}, idle, true},
        {"in use again, nothing freed", {180 * mb, 104 * mb}, idle, false},
        {"freed just under the growth", {180 * mb, 100 * mb - step + 1}, idle, false},
        {"freed by the growth", {180 * mb, 100 * mb - step}, idle, true},
        {"the peak's buffers freed, still resident", {1200 * mb, 120 * mb}, peak, true},
        {"still at the peak", peak, peak, false},
    };
    // Each row's what labels its failure.
    for (const auto& r : rows) EXPECT_EQ(memory_trim_due(r.now, r.after_last_trim), r.due) << r.what;
}

TEST(MemoryTrim, ReadsThisProcesssResidentSetAndWhatItsAllocatorHandsOut) {
    const auto before = sample_memory();
    ASSERT_TRUE(before.has_value());
    EXPECT_GT(before->resident, 0u);
    // Small blocks come from the arenas, and count until they are freed.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 4096; ++i) blocks.emplace_back(new char[4000]);
    const auto held = allocated_bytes();
    // 4096 blocks of 4000 bytes add at least 16384000 allocated bytes.
    EXPECT_GE(held, before->allocated + 4096u * 4000u);
    blocks.clear();
    // Freeing the blocks must give back at least as much again.
    EXPECT_LE(allocated_bytes() + 4096u * 4000u, held);
}
