/*
 * Seals a map of client record stores into one encrypted file and opens it again. The file holds 8
 * magic bytes, a version byte, a 24-byte random nonce, and the XChaCha20-Poly1305 ciphertext with
 * its 16-byte tag; the 9-byte header is passed as associated data, so altering it makes opening
 * fail. Inside, every count and length is a little-endian u32: the client count, then for each
 * client its name, its record count and each record's key and value. The plaintext is built and
 * parsed only in guarded memory.
 */
#include "platform/vault/snapshot_format.hpp"

#include <sodium.h>

#include <cstring>
#include <limits>
#include <string_view>

namespace vexlorin::vault {
namespace {

constexpr std::string_view k_magic = "VXLVAULT";
constexpr std::uint8_t k_format_version = 1;
constexpr std::size_t k_header_size = 8 + 1;
constexpr std::size_t k_nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t k_tag_size = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The 9 header bytes plus the 24-byte nonce put the ciphertext at offset 33.
constexpr std::size_t k_prefix_size = k_header_size + k_nonce_size;

static_assert(k_key_size == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// Little-endian: 0x01020304 is stored as the bytes 04 03 02 01.
void put_u32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return v;
}

// Sequential writer into the guarded plaintext buffer.
struct writer {
    // No bounds checks: seal_snapshot sizes the buffer exactly before any writing starts.
    std::span<std::uint8_t> out;
    std::size_t pos = 0;
    void u32(std::uint32_t v) {
        put_u32(out.data() + pos, v);
        pos += 4;
    }
    void bytes(std::span<const std::uint8_t> b) {
        u32(static_cast<std::uint32_t>(b.size()));
        if (!b.empty()) std::memcpy(out.data() + pos, b.data(), b.size());
        pos += b.size();
    }
    void text(std::string_view s) { bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); }
};

// Bounds-checked reader over the opened plaintext.
struct reader {
    std::span<const std::uint8_t> in;
    std::size_t pos = 0;
    bool ok = true;
    std::uint32_t u32() {
        // pos never exceeds in.size(), so the subtraction cannot wrap; once ok is false every
        // later read returns 0 or an empty span.
        if (!ok || in.size() - pos < 4) {
            ok = false;
            return 0;
        }
        auto v = get_u32(in.data() + pos);
        pos += 4;
        return v;
    }
    std::span<const std::uint8_t> bytes() {
        const std::uint32_t n = u32();
        // A length larger than what remains marks the input bad instead of reading past its end.
        if (!ok || in.size() - pos < n) {
            ok = false;
            return {};
        }
        auto out = in.subspan(pos, n);
        pos += n;
        return out;
    }
};

std::string as_text(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

const char* const k_cannot_open = "the vault could not be opened: wrong password, or the file is damaged";

} // namespace

result<std::vector<std::uint8_t>> seal_snapshot(const client_map& clients, const secure_bytes& key) {
    if (auto ready = ensure_sodium(); !ready) return fail(ready.message());
    if (key.size() != k_key_size) return fail("the vault key has the wrong size");

    // Starts at 4 for the client count; each client adds two u32 fields, its name and its values'
    // bytes, and each record adds 8 for its two length prefixes plus its key. One client "a"
    // holding record "k" of 3 bytes gives 4 + 4 + 1 + 4 + 3 + 8 + 1 = 25.
    std::size_t plain_size = 4;
    for (const auto& [name, records] : clients) {
        plain_size += 4 + name.size() + 4 + records.value_bytes();
        records.for_each(
            [&](const std::string& record_key, std::span<const std::uint8_t>) { plain_size += 8 + record_key.size(); });
    }
    // The limit covers the whole file, so prefix and tag are subtracted; checking before
    // allocating keeps an oversized vault from ever being built.
    if (plain_size > k_max_snapshot_size - k_prefix_size - k_tag_size) return fail("the vault is too large to save");
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    if (clients.size() > u32_max) return fail("the vault is too large to save");

    auto plain = secure_bytes::allocate(plain_size);
    if (!plain) return fail(plain.message());
    {
        secure_bytes::write_scope w(*plain);
        writer out{w.bytes()};
        out.u32(static_cast<std::uint32_t>(clients.size()));
        for (const auto& [name, records] : clients) {
            out.text(name);
            out.u32(static_cast<std::uint32_t>(records.size()));
            records.for_each([&](const std::string& record_key, std::span<const std::uint8_t> value) {
                out.text(record_key);
                out.bytes(value);
            });
        }
    }

    // Sized for prefix, plaintext and tag; the encrypt call reports the sealed size, which the
    // resize below applies.
    std::vector<std::uint8_t> file(k_prefix_size + plain_size + k_tag_size);
    std::memcpy(file.data(), k_magic.data(), k_magic.size());
    file[8] = k_format_version;
    // A fresh random nonce is drawn for every seal and stored in the clear right after the header,
    // where opening reads it.
    randombytes_buf(file.data() + k_header_size, k_nonce_size);
    unsigned long long sealed_size = 0;
    {
        secure_bytes::read_scope p(*plain);
        secure_bytes::read_scope k(key);
        // Associated data is the 9-byte header only; the nonce bytes are passed separately as the
        // nonce.
        crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + k_prefix_size, &sealed_size, p.bytes().data(),
                                                   p.bytes().size(), file.data(), k_header_size, nullptr,
                                                   file.data() + k_header_size, k.bytes().data());
    }
    file.resize(k_prefix_size + sealed_size);
    return file;
}

result<client_map> open_snapshot(std::span<const std::uint8_t> file, const secure_bytes& key) {
    if (auto ready = ensure_sodium(); !ready) return fail(ready.message());
    if (key.size() != k_key_size) return fail("the vault key has the wrong size");
    // Requiring at least the prefix and a tag also keeps sealed_size minus the tag from wrapping
    // below zero.
    if (file.size() < k_prefix_size + k_tag_size || std::memcmp(file.data(), k_magic.data(), k_magic.size()) != 0) {
        return fail("the vault file is damaged or is not a vault file");
    }
    if (file[8] != k_format_version) {
        return fail("the vault file has an unknown format version (" + std::to_string(file[8]) + ")");
    }
    const std::size_t sealed_size = file.size() - k_prefix_size;
    // A file of just prefix and tag yields a zero-size plaintext; the parser then fails on the
    // missing client count.
    auto plain = secure_bytes::allocate(sealed_size - k_tag_size);
    if (!plain) return fail(plain.message());
    int rc = 0;
    {
        secure_bytes::write_scope p(*plain);
        secure_bytes::read_scope k(key);
        unsigned long long plain_size = 0;
        rc = crypto_aead_xchacha20poly1305_ietf_decrypt(p.bytes().data(), &plain_size, nullptr,
                                                        file.data() + k_prefix_size, sealed_size, file.data(),
                                                        k_header_size, file.data() + k_header_size, k.bytes().data());
    }
    // A wrong key and a damaged file fail authentication alike, so one message covers both.
    if (rc != 0) return fail(k_cannot_open);

    client_map clients;
    // This read scope stays open until return, because entries hold spans into the plaintext until
    // from_entries copies them.
    secure_bytes::read_scope p(*plain);
    reader in{p.bytes()};
    const std::uint32_t client_count = in.u32();
    for (std::uint32_t c = 0; in.ok && c < client_count; ++c) {
        std::string name = as_text(in.bytes());
        const std::uint32_t record_count = in.u32();
        std::vector<std::pair<std::string, std::span<const std::uint8_t>>> entries;
        for (std::uint32_t r = 0; in.ok && r < record_count; ++r) {
            std::string record_key = as_text(in.bytes());
            auto value = in.bytes();
            entries.emplace_back(std::move(record_key), value);
        }
        // A truncated client is not stored; the check after the loop reports the malformation.
        if (!in.ok) break;
        auto records = record_store::from_entries(entries);
        if (!records) return fail(records.message());
        // A later client with the same name replaces an earlier one.
        clients.insert_or_assign(std::move(name), std::move(*records));
    }
    // The contents are authenticated, so this means a writer of another kind.
    if (!in.ok || in.pos != in.in.size()) return fail("the vault file's contents are malformed");
    return clients;
}

} // namespace vexlorin::vault
