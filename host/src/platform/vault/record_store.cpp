/*
 * Keeps one client's records as name-to-slot entries in a map, with all values packed one after
 * another in a single guarded arena. New values are appended at m_used. Overwriting or removing a
 * value wipes its bytes and leaves a gap, and when the free tail is too small grow copies only the
 * indexed values into a larger arena. m_live stays equal to the total length of indexed values,
 * which value_bytes hands to the snapshot writer for sizing.
 */
#include "platform/vault/record_store.hpp"

#include <algorithm>
#include <cstring>

namespace vexlorin::vault {

result<record_store> record_store::from_entries(
    std::span<const std::pair<std::string, std::span<const std::uint8_t>>> entries) {
    record_store out;
    std::size_t total = 0;
    for (const auto& entry : entries) total += entry.second.size();
    // With no value bytes no arena is allocated at all; every key maps to an empty slot at offset
    // 0.
    if (total == 0) {
        for (const auto& entry : entries) out.m_index.insert_or_assign(entry.first, slot{});
        return out;
    }
    auto arena = secure_bytes::allocate(total);
    if (!arena) return fail(arena.message());
    {
        secure_bytes::write_scope w(*arena);
        for (const auto& [key, value] : entries) {
            // Values are copied in order, so a duplicate key's earlier copy is wiped in place; its
            // bytes stay counted in m_used but leave m_live.
            if (!value.empty()) std::memcpy(w.bytes().data() + out.m_used, value.data(), value.size());
            if (auto old = out.m_index.find(key); old != out.m_index.end()) {
                wipe(w.bytes().subspan(old->second.offset, old->second.length));
                out.m_live -= old->second.length;
            }
            out.m_index.insert_or_assign(key, slot{out.m_used, value.size()});
            out.m_used += value.size();
            out.m_live += value.size();
        }
    }
    out.m_arena = std::move(*arena);
    return out;
}

// Moves the live values into a new arena with room for `extra` more bytes
// (and as much again for later writes), dropping the gaps left by
// overwritten and removed values. The old arena is wiped on release.
result<void> record_store::grow(std::size_t extra) {
    const std::size_t needed = m_live + extra;
    // Capacity is half again over what is needed, at least 256 bytes: 100 live plus 50 extra gives
    // 225, raised to 256; 1000 plus 200 gives 1800.
    auto arena = secure_bytes::allocate(std::max<std::size_t>(needed + needed / 2, 256));
    if (!arena) return fail(arena.message());
    std::size_t used = 0;
    if (!m_index.empty()) {
        secure_bytes::read_scope from(m_arena);
        secure_bytes::write_scope to(*arena);
        for (auto& [key, s] : m_index) {
            if (s.length) std::memcpy(to.bytes().data() + used, from.bytes().data() + s.offset, s.length);
            // Offsets are reassigned in key order, which closes every gap left in the old arena.
            s.offset = used;
            used += s.length;
        }
    }
    m_arena = std::move(*arena);
    m_used = used;
    return {};
}

void record_store::forget(std::map<std::string, slot, std::less<>>::iterator it) {
    if (it->second.length) {
        secure_bytes::write_scope w(m_arena);
        wipe(w.bytes().subspan(it->second.offset, it->second.length));
    }
    m_live -= it->second.length;
    m_index.erase(it);
}

result<void> record_store::set(std::string_view key, std::span<const std::uint8_t> value) {
    // The old value is dropped first, so grow does not copy it and its bytes are wiped before the
    // new ones are written.
    if (auto it = m_index.find(key); it != m_index.end()) forget(it);
    // The free tail is capacity minus m_used, not minus m_live: gaps are reclaimed only when grow
    // compacts.
    if (m_arena.size() - m_used < value.size()) {
        if (auto grown = grow(value.size()); !grown) return grown;
    }
    if (!value.empty()) {
        secure_bytes::write_scope w(m_arena);
        std::memcpy(w.bytes().data() + m_used, value.data(), value.size());
    }
    m_index.emplace(std::string(key), slot{m_used, value.size()});
    m_used += value.size();
    m_live += value.size();
    return {};
}

result<void> record_store::set(std::string_view key, const secure_bytes& value) {
    secure_bytes::read_scope r(value);
    return set(key, r.bytes());
}

void record_store::remove(std::string_view key) {
    if (auto it = m_index.find(key); it != m_index.end()) forget(it);
}

result<std::optional<secure_bytes>> record_store::get(std::string_view key) const {
    auto it = m_index.find(key);
    if (it == m_index.end()) return std::optional<secure_bytes>();
    secure_bytes::read_scope r(m_arena);
    // The arena is readable just for the copy; the caller gets the value in its own guarded
    // buffer.
    auto copy = secure_bytes::copy_of(r.bytes().subspan(it->second.offset, it->second.length));
    if (!copy) return fail(copy.message());
    return std::optional<secure_bytes>(std::move(*copy));
}

void record_store::for_each(const std::function<void(const std::string&, std::span<const std::uint8_t>)>& fn) const {
    if (m_index.empty()) return;
    secure_bytes::read_scope r(m_arena);
    // One read scope covers the whole walk, so the spans passed to fn are valid only during that
    // call.
    for (const auto& [key, s] : m_index) fn(key, r.bytes().subspan(s.offset, s.length));
}

} // namespace vexlorin::vault
