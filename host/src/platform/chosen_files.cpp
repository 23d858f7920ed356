#include "platform/chosen_files.hpp"

#include "platform/glib_ptr.hpp"

#include <glib.h>

#include <algorithm>

namespace vexlorin {

chosen_files& chosen_files::shared() {
    static chosen_files files;
    return files;
}

std::size_t chosen_files::room() const {
    std::lock_guard lock(m_mutex);
    const auto kept = static_cast<std::size_t>(
        std::count_if(m_files.begin(), m_files.end(), [](const auto& f) { return f.second.kept; }));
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

std::shared_ptr<const opened_file> chosen_files::find(std::string_view handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(handle);
    return it == m_files.end() ? nullptr : it->second.file;
}

std::size_t chosen_files::held() const {
    std::lock_guard lock(m_mutex);
    return m_files.size();
}

} // namespace vexlorin
