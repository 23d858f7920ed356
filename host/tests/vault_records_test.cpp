// One client's records in their shared guarded arena: overwrites, removals
// and growth keep every value intact.

#include "platform/vault/record_store.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace vexlorin::vault;
using bytes = std::vector<std::uint8_t>;

namespace {

// Copies every record out through for_each into an ordered map, so whole contents compare with ==
// whatever order for_each visits them in.
std::map<std::string, bytes> contents(const record_store& store) {
    std::map<std::string, bytes> out;
    store.for_each([&](const std::string& key, std::span<const std::uint8_t> value) {
        out[key] = bytes(value.begin(), value.end());
    });
    return out;
}

} // namespace

TEST(VaultRecords, WritesRemovalsAndGrowthKeepTheValues) {
    record_store store;
    std::map<std::string, bytes> expected;
    // Sizes that fit, overflow the arena, shrink and vanish, in a fixed mix.
    for (int round = 0; round < 300; ++round) {
        // Seventeen keys recur over 300 rounds, so each is overwritten and removed many times:
        // round 4 removes k4 and round 21 writes it again.
        const std::string key = "k" + std::to_string(round % 17);
        if (round % 5 == 4) {
            store.remove(key);
            expected.erase(key);
            continue;
        }
        // Lengths are round*37 mod 700, filled with round's low eight bits: round 0 writes
        // nothing, round 18 writes 666 bytes, round 20 only 40.
        bytes value(static_cast<std::size_t>((round * 37) % 700), static_cast<std::uint8_t>(round));
        ASSERT_TRUE(store.set(key, value).ok());
        expected[key] = value;
    }
    EXPECT_EQ(contents(store), expected);
    EXPECT_EQ(store.size(), expected.size());

    for (const auto& [key, value] : expected) {
        auto copy = store.get(key);
        ASSERT_TRUE(copy.ok() && copy->has_value()) << key;
        secure_bytes::read_scope r(**copy);
        EXPECT_EQ(bytes(r.bytes().begin(), r.bytes().end()), value) << key;
    }
    // A missing key is an ok result holding an empty optional, not an error.
    auto absent = store.get("absent");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
}

TEST(VaultRecords, BuiltFromEntriesTheLastDuplicateWins) {
    const bytes a{1, 2, 3}, b{}, c{9};
    const std::vector<std::pair<std::string, std::span<const std::uint8_t>>> entries = {
        {"x", a}, {"empty", b}, {"x", c}};
    // x appears twice and the later {9} replaces {1, 2, 3}; the empty value still counts as a
    // record.
    auto store = record_store::from_entries(entries);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(contents(*store), (std::map<std::string, bytes>{{"empty", {}}, {"x", {9}}}));
    // value_bytes is 1 here: only x's single byte remains, and neither the empty value nor the
    // replaced {1, 2, 3} adds anything.
    EXPECT_EQ(store->value_bytes(), 1u);
    // Still writable after being built in one piece.
    ASSERT_TRUE(store->set("y", a).ok());
    EXPECT_EQ(contents(*store).at("y"), a);
}
