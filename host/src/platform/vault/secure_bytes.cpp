/*
 * Wraps libsodium guarded allocations. Each buffer is allocated zero-filled and at once made
 * inaccessible; read_scope and write_scope lift that protection for their lifetime and set the
 * pages back to no access when they end. Moves hand over the pointer and leave the source empty,
 * and release wipes and frees whatever is owned.
 */
#include "platform/vault/secure_bytes.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace vexlorin::vault {

result<void> ensure_sodium() {
    static std::once_flag once;
    static int status = -1;
    // sodium_init returns a negative value only on failure; the status is kept, so every later
    // call reports the same outcome without retrying.
    std::call_once(once, [] { status = sodium_init(); });
    if (status < 0) return fail("the cryptography library could not be initialised");
    return {};
}

secure_bytes::~secure_bytes() { release(); }

secure_bytes::secure_bytes(secure_bytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

secure_bytes& secure_bytes::operator=(secure_bytes&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void secure_bytes::release() {
    if (m_data) {
        // sodium_free needs write access to wipe the bytes before unmapping.
        sodium_mprotect_readwrite(m_data);
        sodium_free(m_data);
    }
    m_data = nullptr;
    m_size = 0;
}

result<secure_bytes> secure_bytes::allocate(std::size_t size) {
    if (auto ready = ensure_sodium(); !ready) return fail(ready.message());
    // One byte at least, so that an empty value still owns a valid buffer.
    void* p = sodium_malloc(size == 0 ? 1 : size);
    if (!p) return fail("out of guarded memory for secrets");
    std::memset(p, 0, size == 0 ? 1 : size);
    sodium_mprotect_noaccess(p);
    secure_bytes out;
    out.m_data = static_cast<std::uint8_t*>(p);
    // m_size keeps the requested size, so an empty buffer reports 0 while still owning one byte.
    out.m_size = size;
    return out;
}

result<secure_bytes> secure_bytes::copy_of(std::span<const std::uint8_t> bytes) {
    auto out = allocate(bytes.size());
    if (!out) return out;
    {
        write_scope w(*out);
        if (!bytes.empty()) std::memcpy(w.bytes().data(), bytes.data(), bytes.size());
    }
    return out;
}

result<secure_bytes> secure_bytes::copy_of(std::string_view text) {
    return copy_of(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool secure_bytes::equals(const secure_bytes& other) const {
    // Differing sizes return at once; equal sizes are compared with sodium_memcmp, whose running
    // time does not depend on where the bytes differ.
    if (m_size != other.m_size) return false;
    if (m_size == 0) return true;
    read_scope a(*this);
    read_scope b(other);
    return sodium_memcmp(a.bytes().data(), b.bytes().data(), m_size) == 0;
}

// Ending a scope sets no access whatever the protection was before, so a scope that outlives
// another scope on the same buffer loses access when the other one ends.
secure_bytes::read_scope::read_scope(const secure_bytes& owner) : m_owner(owner) {
    if (m_owner.m_data) sodium_mprotect_readonly(m_owner.m_data);
}
secure_bytes::read_scope::~read_scope() {
    if (m_owner.m_data) sodium_mprotect_noaccess(m_owner.m_data);
}
std::span<const std::uint8_t> secure_bytes::read_scope::bytes() const { return {m_owner.m_data, m_owner.m_size}; }

secure_bytes::write_scope::write_scope(secure_bytes& owner) : m_owner(owner) {
    if (m_owner.m_data) sodium_mprotect_readwrite(m_owner.m_data);
}
secure_bytes::write_scope::~write_scope() {
    if (m_owner.m_data) sodium_mprotect_noaccess(m_owner.m_data);
}
std::span<std::uint8_t> secure_bytes::write_scope::bytes() const { return {m_owner.m_data, m_owner.m_size}; }

void wipe(std::span<std::uint8_t> bytes) {
    // sodium_memzero is not optimised away as a plain memset on soon-dead memory could be.
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

} // namespace vexlorin::vault
