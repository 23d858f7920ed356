/*
 * Gets the vault password from the secret store, or makes one. The entry is built and read; when
 * nothing is stored, 32 random bytes are drawn with getrandom, written as hex and stored. Each
 * step is written to the optional atomic before it runs, so another thread can tell which step a
 * slow or failed call is at. The raw random bytes are wiped once encoded.
 */
#include "platform/secret_store/vault_password.hpp"

#include "platform/secret_store/secret_store.hpp"

#include <sodium.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vexlorin {

std::string vault_password_from_bytes(std::span<const std::uint8_t, 32> bytes) {
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // For byte 0xa7, the high nibble gives 'a' and the low nibble gives '7'.
        out.push_back(k_digits[b >> 4]);
        out.push_back(k_digits[b & 0x0f]);
    }
    return out;
}

result<std::string> generate_vault_password() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may return fewer bytes than asked or be interrupted, so the loop fills from
        // got until all 32 bytes are in.
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::string("rng failed: ") + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    std::string password = vault_password_from_bytes(bytes);
    // The raw bytes are wiped; only the hex copy remains.
    sodium_memzero(bytes.data(), bytes.size());
    return password;
}

std::string_view error_prefix(vault_password_step step) {
    switch (step) {
    case vault_password_step::entry:
        return "keyring entry init failed: ";
    case vault_password_step::get:
        return "keyring get failed: ";
    case vault_password_step::rng:
        return "rng failed: ";
    case vault_password_step::set:
        return "keyring set failed: ";
    }
    // Reached only for a value outside the enum, and falls back to the get step's text.
    return "keyring get failed: ";
}

result<std::string> get_vault_password(std::string_view service, GCancellable* cancellable,
                                       std::atomic<vault_password_step>* step) {
    auto at = [step](vault_password_step s) {
        if (step) step->store(s);
    };
    at(vault_password_step::entry);
    auto entry = secret_store::make_entry(service, k_vault_password_user);
    if (!entry) return fail("keyring entry init failed: " + entry.message());

    at(vault_password_step::get);
    auto stored = secret_store::read_secret(*entry, cancellable);
    if (!stored) return fail("keyring get failed: " + stored.message());
    // A stored value is returned as it is, even an empty one; only an absent item leads to a new
    // password.
    if (stored->has_value()) return std::move(**stored);

    at(vault_password_step::rng);
    auto fresh = generate_vault_password();
    // The rng error already carries its prefix, so it is passed through unchanged.
    if (!fresh) return fresh;
    at(vault_password_step::set);
    if (auto written = secret_store::write_secret(*entry, *fresh, cancellable); !written) {
        // The password the store never received is wiped before the failure is returned.
        sodium_memzero(fresh->data(), fresh->size());
        return fail("keyring set failed: " + written.message());
    }
    return fresh;
}

} // namespace vexlorin
