#pragma once
// Secret bytes in libsodium guarded memory: their own pages between guard
// pages, locked against swapping where the system allows, inaccessible except
// inside an access scope, and wiped when released.
//
// A buffer is not safe to access from two threads at once (the page
// protection is per buffer); the owner serialises access.

#include "platform/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vexlorin::vault {

// Initialises libsodium once for the process. Every function here calls it.
result<void> ensure_sodium();

class secure_bytes {
public:
    secure_bytes() = default;
    ~secure_bytes();
    secure_bytes(secure_bytes&& other) noexcept;
    secure_bytes& operator=(secure_bytes&& other) noexcept;
    secure_bytes(const secure_bytes&) = delete;
    secure_bytes& operator=(const secure_bytes&) = delete;

    // Zero-filled buffer of `size` bytes.
    static result<secure_bytes> allocate(std::size_t size);
    static result<secure_bytes> copy_of(std::span<const std::uint8_t> bytes);
    static result<secure_bytes> copy_of(std::string_view text);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // While a scope lives the bytes are readable (and writable for a
    // write_scope); afterwards the pages are inaccessible again.
    class read_scope {
    public:
        explicit read_scope(const secure_bytes& owner);
        ~read_scope();
        read_scope(const read_scope&) = delete;
        read_scope& operator=(const read_scope&) = delete;
        std::span<const std::uint8_t> bytes() const;

    private:
        const secure_bytes& m_owner;
    };
    class write_scope {
    public:
        explicit write_scope(secure_bytes& owner);
        ~write_scope();
        write_scope(const write_scope&) = delete;
        write_scope& operator=(const write_scope&) = delete;
        std::span<std::uint8_t> bytes() const;

    private:
        secure_bytes& m_owner;
    };

    bool equals(const secure_bytes& other) const;

private:
    void release();

    std::uint8_t* m_data = nullptr; // sodium_malloc'd, at least one byte
    std::size_t m_size = 0;
};

// Overwrites ordinary memory that held a secret on its way in or out.
void wipe(std::span<std::uint8_t> bytes);
void wipe(std::string& text);

} // namespace vexlorin::vault
