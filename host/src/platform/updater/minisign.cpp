/*
 * Parses minisign public keys and signature files and verifies their Ed25519 signatures with
 * libsodium. decode_public_key and parse_signature turn base64 text into fixed-size fields after
 * checking line counts, comment prefixes, lengths and the two-letter algorithm tag. The verify
 * functions then require matching key ids and check the signature over either the message itself
 * or its 64-byte BLAKE2b hash. Last, they check the global signature that binds the trusted
 * comment to that signature. Each parse and verify entry first initialises libsodium.
 */
#include "platform/updater/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vexlorin::updater {
namespace {

constexpr std::string_view k_untrusted_prefix = "untrusted comment: ";
constexpr std::string_view k_trusted_prefix = "trusted comment: ";

result<void> ensure_sodium() {
    // sodium_init returns 1 when already initialised, so repeated calls are harmless; only a
    // negative result is a failure.
    if (sodium_init() < 0) return fail("the cryptography library could not be initialised");
    return {};
}

// Decodes standard base64 (padding required, whitespace ignored).
result<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    // Text with nothing but whitespace fails here instead of decoding to zero bytes.
    if (first == std::string_view::npos) return fail("empty base64 text");
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    // Every 4 characters decode to at most 3 bytes, plus slack. For example, 8 characters size the
    // buffer to 9 bytes, and len then gives the real length.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return fail("invalid base64");
    }
    out.resize(len);
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        // CRLF text splits the same as LF text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    // A final newline does not start another line; blank lines at the end are ignored.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

} // namespace

std::string key_id_text(const key_id& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // The id is stored little-endian; minisign prints it as a number.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        // Each byte gives two hex digits, most significant byte first. For example, stored bytes
        // 0x34 0x12 followed by six zeros print as "1234" once the leading zeros are dropped.
        text += digits[*it >> 4];
        text += digits[*it & 0xf];
    }
    // Without leading zeros, as minisign writes it into its comment lines.
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

result<minisign_public_key> decode_public_key(std::string_view base64_file) {
    constexpr std::string_view bad = "the updater's public key is not a minisign public key: ";
    if (auto r = ensure_sodium(); !r) return fail(r.message());
    auto file = from_base64(base64_file);
    // The setting holds the whole key file base64-encoded, so it is decoded twice: once for the
    // file, then again for its key line.
    if (!file) return fail(std::string(bad) + "the setting is not base64 text");
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    const auto lines = split_lines(text);
    if (lines.size() != 2 || !starts_with(lines[0], k_untrusted_prefix)) {
        return fail(std::string(bad) + "expected a comment line and a key line");
    }
    auto raw = from_base64(lines[1]);
    // The key line holds a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key: 42
    // bytes.
    if (!raw || raw->size() != 2 + 8 + 32) return fail(std::string(bad) + "the key line has the wrong form");
    // Keys must carry the plain "Ed" tag; the prehashed "ED" tag is accepted only on signatures.
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail(std::string(bad) + "unsupported key algorithm");
    minisign_public_key key;
    std::copy_n(raw->begin() + 2, 8, key.id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

result<minisign_signature> parse_signature(std::string_view text) {
    constexpr std::string_view bad = "the update signature is not a minisign signature: ";
    if (auto r = ensure_sodium(); !r) return fail(r.message());
    // Manifests usually carry the signature file base64-encoded.
    std::string decoded;
    // Text that already begins with the untrusted comment is taken as it is; anything else must be
    // the base64 of the whole file.
    if (!starts_with(text, k_untrusted_prefix)) {
        auto bytes = from_base64(text);
        if (!bytes) return fail(std::string(bad) + "neither signature text nor base64 of it");
        decoded.assign(bytes->begin(), bytes->end());
        // text now views decoded, which lives until the function returns, so the split lines stay
        // valid.
        text = decoded;
    }
    const auto lines = split_lines(text);
    if (lines.size() != 4 || !starts_with(lines[0], k_untrusted_prefix) || !starts_with(lines[2], k_trusted_prefix)) {
        return fail(std::string(bad) + "expected four lines: comment, signature, trusted comment, global signature");
    }
    auto raw = from_base64(lines[1]);
    // A 2-byte tag, an 8-byte key id and a 64-byte signature: 74 bytes.
    if (!raw || raw->size() != 2 + 8 + 64) return fail(std::string(bad) + "the signature line has the wrong form");
    minisign_signature sig;
    // "Ed" signs the message itself and "ED" signs its BLAKE2b-512 hash; only the case of the
    // second letter tells them apart.
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        sig.prehashed = false;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        sig.prehashed = true;
    } else {
        return fail(std::string(bad) + "unsupported signature algorithm");
    }
    std::copy_n(raw->begin() + 2, 8, sig.id.begin());
    std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
    // Everything after the prefix is kept exactly, because the global signature covers these bytes
    // as they are.
    sig.trusted_comment = std::string(lines[2].substr(k_trusted_prefix.size()));
    auto global = from_base64(lines[3]);
    if (!global || global->size() != 64) return fail(std::string(bad) + "the global signature has the wrong form");
    std::copy(global->begin(), global->end(), sig.global_signature.begin());
    return sig;
}

namespace {

result<void> check_key_id(const minisign_public_key& key, const minisign_signature& sig) {
    if (sig.id != key.id) {
        return fail("the update was signed with key " + key_id_text(sig.id) + ", but this program trusts key " +
                    key_id_text(key.id));
    }
    return {};
}

result<void> check_global_signature(const minisign_public_key& key, const minisign_signature& sig) {
    // The global signature covers the 64 signature bytes followed by the trusted comment, so a
    // change to either fails here.
    std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
    signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0) {
        return fail("the trusted comment of the update signature does not verify");
    }
    return {};
}

} // namespace

result<void> verify_trusted_comment(const minisign_public_key& key, const minisign_signature& sig) {
    if (auto r = ensure_sodium(); !r) return r;
    // The id is compared first, so a mismatch gives a readable message before any cryptographic
    // check runs.
    if (auto r = check_key_id(key, sig); !r) return r;
    return check_global_signature(key, sig);
}

result<void> verify_signature(const minisign_public_key& key, const minisign_signature& sig,
                              std::span<const std::uint8_t> message) {
    if (auto r = ensure_sodium(); !r) return r;
    if (auto r = check_key_id(key, sig); !r) return r;
    int checked;
    if (sig.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        static_assert(crypto_generichash_BYTES_MAX == 64);
        // Unkeyed BLAKE2b with a 64-byte digest, the same hash that verify_signature_of_file
        // computes in chunks.
        crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
        checked = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        checked = crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data());
    }
    if (checked != 0) return fail("the update signature does not match the downloaded package");
    // The package is checked first, so a tampered package reports that instead of a bad comment.
    return check_global_signature(key, sig);
}

result<void> verify_signature_of_file(const minisign_public_key& key, const minisign_signature& sig, int fd,
                                      std::uint64_t size) {
    if (auto r = ensure_sodium(); !r) return r;
    if (auto r = check_key_id(key, sig); !r) return r;
    int checked;
    if (sig.prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        std::vector<std::uint8_t> buffer(1 << 20);
        for (std::uint64_t at = 0; at < size;) {
            // Reads at most 1 MiB at a time. For example, a 2.5 MiB file takes reads of 1, 1 and
            // 0.5 MiB at offsets 0, 1 Mi and 2 Mi.
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
            const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
            // An interrupted read is retried at the same offset.
            if (n < 0 && errno == EINTR) continue;
            // A zero read before size bytes means the file is shorter than stated; failing here
            // keeps the loop from spinning forever.
            if (n <= 0) return fail("cannot read the downloaded package back");
            crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(n));
            at += static_cast<std::uint64_t>(n);
        }
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_final(&state, digest.data(), digest.size());
        checked = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
    } else if (size == 0) {
        checked = crypto_sign_verify_detached(sig.signature.data(), nullptr, 0, key.key.data());
    } else {
        // An unprehashed signature needs the whole message at once, so the file is mapped rather
        // than copied into memory.
        void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) return fail("cannot read the downloaded package back");
        checked = crypto_sign_verify_detached(sig.signature.data(), static_cast<const std::uint8_t*>(mapped),
                                              static_cast<std::size_t>(size), key.key.data());
        ::munmap(mapped, static_cast<std::size_t>(size));
    }
    if (checked != 0) return fail("the update signature does not match the downloaded package");
    return check_global_signature(key, sig);
}

} // namespace vexlorin::updater
