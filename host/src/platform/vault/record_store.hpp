#pragma once
// One client's key/value records. The values share one guarded arena (a
// single guarded allocation per client keeps opening and saving a vault of
// many records cheap); the record names are kept in ordinary memory.
// Overwritten and removed values are wiped at once.
//
// Not thread-safe: the vault that owns it serialises access.

#include "platform/result.hpp"
#include "platform/vault/secure_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexlorin::vault {

class record_store {
public:
    record_store() = default;
    record_store(record_store&&) noexcept = default;
    record_store& operator=(record_store&&) noexcept = default;

    // A store holding exactly these records (a later duplicate key wins),
    // filled in one pass.
    static result<record_store> from_entries(
        std::span<const std::pair<std::string, std::span<const std::uint8_t>>> entries);

    result<void> set(std::string_view key, std::span<const std::uint8_t> value);
    // Takes the value from another guarded buffer.
    result<void> set(std::string_view key, const secure_bytes& value);
    void remove(std::string_view key);

    bool contains(std::string_view key) const { return m_index.contains(key); }
    std::size_t size() const { return m_index.size(); }
    std::size_t value_bytes() const { return m_live; }

    // A copy of the value in its own guarded buffer; nullopt when absent.
    result<std::optional<secure_bytes>> get(std::string_view key) const;

    // Calls fn for every record in key order, the values readable only
    // during the call.
    void for_each(const std::function<void(const std::string&, std::span<const std::uint8_t>)>& fn) const;

private:
    struct slot {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    result<void> grow(std::size_t extra);
    void forget(std::map<std::string, slot, std::less<>>::iterator it);

    std::map<std::string, slot, std::less<>> m_index;
    secure_bytes m_arena;   // capacity is m_arena.size()
    std::size_t m_used = 0; // end of the last value written
    std::size_t m_live = 0; // bytes of values still indexed
};

} // namespace vexlorin::vault
