#pragma once
// The front end's files, compiled into the executable as brotli streams and
// found through a perfect hash built at compile time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vexlorin::manifest {

struct asset_entry {
    std::string_view key;          // "/index.html", "/assets/index-abcd1234.js"
    std::uint32_t offset;          // into the table's blob
    std::uint32_t compressed_size; // one complete brotli stream
    std::uint32_t size;            // uncompressed
};

struct page_hashes {
    std::string_view key;
    std::span<const std::string_view> scripts; // inline <script> hash sources
    std::span<const std::string_view> styles;  // inline <style> hash sources
};

struct window_icon {
    int width;
    int height;
    std::span<const std::uint8_t> rgba; // rows from the top, 4 bytes a pixel
};

struct asset_table {
    std::span<const asset_entry> entries; // in slot order
    std::span<const std::uint32_t> displacements;
    std::uint32_t seed;
    const unsigned char* blob;
    std::span<const std::string_view> script_hashes; // "'sha256-…'" per script file
    std::span<const page_hashes> pages;
    manifest::window_icon window_icon;

    // Exact-key lookup in constant time; nullptr when the key is absent.
    const asset_entry* find(std::string_view key) const;
    std::span<const std::uint8_t> compressed(const asset_entry& entry) const {
        return {blob + entry.offset, entry.compressed_size};
    }
    const page_hashes* page(std::string_view key) const;
};

// Seeded FNV-1a followed by the murmur3 finaliser; the generator computes the same.
std::uint32_t asset_key_hash(std::string_view key, std::uint32_t seed);

// The table generated from the front-end build and linked into this executable.
const asset_table& embedded_asset_table();

} // namespace vexlorin::manifest
