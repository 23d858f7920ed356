/*
 * Hashes asset keys and looks them up in the embedded table. find is a two-step lookup: the table
 * seed picks a bucket, and that bucket's displacement reseeds the hash to pick one slot, whose
 * stored key is then compared. page is a linear scan of the per-page hash list.
 */
#include "asset_table.hpp"

namespace vexlorin::manifest {

std::uint32_t asset_key_hash(std::string_view key, std::uint32_t seed) {
    std::uint32_t h = 0x811c9dc5u ^ seed;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x01000193u;
    }
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

const asset_entry* asset_table::find(std::string_view key) const {
    // Either span being empty would make the modulo below divide by zero.
    if (entries.empty() || displacements.empty()) return nullptr;
    const std::uint32_t bucket = asset_key_hash(key, seed) % displacements.size();
    const std::uint32_t slot = asset_key_hash(key, displacements[bucket]) % entries.size();
    const asset_entry& entry = entries[slot];
    // A key that was never generated still lands on some slot, so this comparison is what turns an
    // absent key into nullptr.
    return entry.key == key ? &entry : nullptr;
}

const page_hashes* asset_table::page(std::string_view key) const {
    for (const auto& p : pages) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

} // namespace vexlorin::manifest
