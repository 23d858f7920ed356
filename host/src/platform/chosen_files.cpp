/*
 * Keeps the process-wide registry of dropped files under random handles, and decides how many
 * paths of a drop may be opened. plan_drop runs first, with room() and the descriptor figures, and
 * then offer() holds the files that opened. keep(), release() and release_all() let the page
 * decide how long each file is held. Every registry method takes the one mutex, and files are let
 * go only after it is released, so no descriptor is closed under the lock.
 */
#include "platform/chosen_files.hpp"

#include "platform/glib_ptr.hpp"

#include <glib.h>

#include <algorithm>

namespace vexlorin {
namespace {

// Descriptors the program keeps free for everything else it does, whatever
// is dropped.
std::size_t descriptors_to_spare(const drop_room& room) {
    // With no soft limit to stay under, only the registry's own limit bounds the drop.
    if (!room.descriptor_limit) return chosen_files::k_limit;
    const std::uint64_t soft = *room.descriptor_limit;
    // Example: a soft limit of 1024 with 100 open reserves 256 and spares 668. A limit of 256 with
    // 200 open reserves 128 and spares none, since 328 exceeds it. A limit of 0 spares none.
    const std::uint64_t reserve = std::max<std::uint64_t>(128, soft / 4);
    const std::uint64_t used = room.descriptors_open + reserve;
    return soft > used ? static_cast<std::size_t>(soft - used) : 0;
}

} // namespace

std::string_view drop_refusal_name(drop_fate fate) { return fate == drop_fate::unreadable ? "unreadable" : "limit"; }

std::vector<drop_fate> plan_drop(std::size_t count, const drop_room& room,
                                 const std::function<open_outcome(std::size_t)>& open) {
    std::vector<drop_fate> fates;
    fates.reserve(count);
    // Room is the smaller of the registry's and the descriptors'. An unreadable path uses none of
    // it, so later paths may still be taken.
    std::size_t left = std::min(room.registry, descriptors_to_spare(room));
    for (std::size_t i = 0; i < count; ++i) {
        if (left == 0) {
            fates.push_back(drop_fate::limit);
            continue;
        }
        switch (open(i)) {
        case open_outcome::opened:
            fates.push_back(drop_fate::taken);
            --left;
            break;
        case open_outcome::out_of_descriptors:
            fates.push_back(drop_fate::limit);
            // The open itself ran out, so the counted room was too generous: every later path is
            // refused unopened.
            left = 0;
            break;
        case open_outcome::unreadable:
            fates.push_back(drop_fate::unreadable);
            break;
        }
    }
    return fates;
}

chosen_files& chosen_files::shared() {
    static chosen_files files;
    return files;
}

std::size_t chosen_files::room() const {
    std::lock_guard lock(m_mutex);
    const auto kept = static_cast<std::size_t>(
        std::count_if(m_files.begin(), m_files.end(), [](const auto& f) { return f.second.kept; }));
    // Counts kept files only, because a new drop lets go of the merely offered ones before it
    // takes its own.
    return k_limit - std::min(kept, k_limit);
}

void chosen_files::let_go_offered() {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_files, [](const auto& f) { return !f.second.kept; });
}

std::vector<std::string> chosen_files::offer(std::vector<std::shared_ptr<const opened_file>> files) {
    std::vector<std::string> handles;
    std::lock_guard lock(m_mutex);
    for (auto& file : files) {
        // Counts offered and kept entries alike. Files past the limit get no handle, and their
        // pointers go with the argument vector when this returns.
        if (m_files.size() >= k_limit) break;
        g_char_ptr token(g_uuid_string_random());
        m_files.emplace(token.get(), entry{std::move(file), false});
        handles.emplace_back(token.get());
    }
    return handles;
}

bool chosen_files::keep(std::string_view handle) {
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(handle);
    if (it == m_files.end()) return false;
    it->second.kept = true;
    return true;
}

void chosen_files::release(std::string_view handle) {
    // Holds the file past the lock's scope, so its last reference, if this is it, drops after the
    // mutex is free.
    std::shared_ptr<const opened_file> gone;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_files.find(handle);
        if (it == m_files.end()) return;
        gone = std::move(it->second.file);
        m_files.erase(it);
    }
    // Closed here, outside the lock, unless a sending still reads it.
}

void chosen_files::release_all() {
    std::map<std::string, entry, std::less<>> gone;
    {
        std::lock_guard lock(m_mutex);
        gone.swap(m_files);
    }
    // Closed here, outside the lock, but those that sendings still read.
}

std::shared_ptr<const opened_file> chosen_files::find(std::string_view handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(handle);
    // A copy of the shared pointer, so the file stays open for the caller even if its handle is
    // released meanwhile.
    return it == m_files.end() ? nullptr : it->second.file;
}

std::size_t chosen_files::held() const {
    std::lock_guard lock(m_mutex);
    return m_files.size();
}

} // namespace vexlorin
