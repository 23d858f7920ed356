#pragma once
// The vault's snapshot file: every client with its records, serialised and
// sealed with XChaCha20-Poly1305 under the vault key.
//
// File layout: "VXLVAULT" (8 bytes), format version (1 byte), nonce (24
// bytes), then the sealed contents with their 16-byte authentication tag.
// Magic and version are authenticated too. Sealed contents, integers as
// 32-bit little-endian: client count; per client its name length and name,
// record count, and per record key length, key, value length, value.

#include "platform/result.hpp"
#include "platform/vault/record_store.hpp"
#include "platform/vault/secure_bytes.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace vexlorin::vault {

using client_map = std::map<std::string, record_store, std::less<>>;

inline constexpr std::size_t k_key_size = 32;
// Far above anything a credential vault holds; a bigger file is refused
// rather than read into memory.
inline constexpr std::size_t k_max_snapshot_size = 64u * 1024u * 1024u;

// The key must be k_key_size bytes. Record values are read inside; the
// plaintext only ever exists in guarded memory.
result<std::vector<std::uint8_t>> seal_snapshot(const client_map& clients, const secure_bytes& key);

// Fails, without telling which, for a wrong key and for a damaged or
// truncated file.
result<client_map> open_snapshot(std::span<const std::uint8_t> file, const secure_bytes& key);

} // namespace vexlorin::vault
