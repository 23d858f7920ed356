#pragma once
// Minisign public keys and signatures, verified with libsodium (Ed25519).
// Both signature algorithms are accepted: the legacy "Ed" (over the file
// itself) and the prehashed "ED" (over the BLAKE2b-512 hash of the file).

#include "platform/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexlorin::updater {

using key_id = std::array<std::uint8_t, 8>;

struct minisign_public_key {
    key_id id{};
    std::array<std::uint8_t, 32> key{};
};

struct minisign_signature {
    bool prehashed = false;
    key_id id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The key as the updater's setting holds it: base64 of a public-key file
// ("untrusted comment: ..." line, then the base64 key line).
result<minisign_public_key> decode_public_key(std::string_view base64_file);

// A signature file, given either as its text or base64-encoded (the form
// release manifests usually carry).
result<minisign_signature> parse_signature(std::string_view text);

// Checks the key id and the global signature over signature and trusted
// comment: the trusted comment can then be relied on before the signed file
// is at hand.
result<void> verify_trusted_comment(const minisign_public_key& key, const minisign_signature& sig);

// Checks the key id, the signature over the message and the global signature
// over signature and trusted comment. Succeeds only when all three hold.
result<void> verify_signature(const minisign_public_key& key, const minisign_signature& sig,
                              std::span<const std::uint8_t> message);

// The same for the first `size` bytes of the file `fd`, read in pieces (a
// prehashed signature) or mapped (a legacy one, which covers the whole file
// at once): the package is never held in the program's own memory.
result<void> verify_signature_of_file(const minisign_public_key& key, const minisign_signature& sig, int fd,
                                      std::uint64_t size);

// The key id as minisign prints it (upper-case hex, no leading zeros).
std::string key_id_text(const key_id& id);

} // namespace vexlorin::updater
