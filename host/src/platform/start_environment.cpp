#include "platform/start_environment.hpp"

#include <mutex>
#include <optional>

extern char** environ;

namespace vexlorin {
namespace {

std::mutex g_lock;
std::optional<std::vector<std::string>> g_start;

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

} // namespace

void note_start_environment() {
    std::lock_guard lock(g_lock);
    if (!g_start) g_start = current_environment();
}

std::vector<std::string> start_environment() {
    std::lock_guard lock(g_lock);
    return g_start ? *g_start : current_environment();
}

std::vector<char*> environment_array(std::vector<std::string>& entries) {
    std::vector<char*> out;
    out.reserve(entries.size() + 1);
    for (auto& e : entries) out.push_back(e.data());
    out.push_back(nullptr);
    return out;
}

} // namespace vexlorin
