#pragma once
// Turns the vault password into the vault key: Argon2id over the password's
// UTF-8 bytes with the 32-byte salt kept in the app-local data directory.

#include "platform/result.hpp"
#include "platform/vault/secure_bytes.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace vexlorin::vault {

inline constexpr std::size_t k_salt_size = 32;
using salt = std::array<std::uint8_t, k_salt_size>;

struct kdf_params {
    std::uint32_t memory_kib = 19456;
    std::uint32_t iterations = 2;
    std::uint32_t lanes = 1;
    std::size_t output_size = 32;
};

// Argon2id, version 0x13, no secret key and no associated data; the key is
// written straight into guarded memory.
result<secure_bytes> derive_key(const secure_bytes& password, std::span<const std::uint8_t> salt_bytes,
                                const kdf_params& params);

// The salt file's contents. A regular file must hold exactly 32 bytes; when
// there is no file, 32 bytes from the system's random source are written
// first (never replacing a salt that appeared meanwhile). Anything else
// (wrong size, not a regular file, unreadable, unwritable) is an error.
result<salt> load_or_create_salt(const std::filesystem::path& salt_path);

} // namespace vexlorin::vault
