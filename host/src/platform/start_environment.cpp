#include "platform/start_environment.hpp"

#include "platform/glib_ptr.hpp"

#include <gio/gio.h>

#include <cstdlib>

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

void settle_session_bus() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    GError* raw = nullptr;
    g_char_ptr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    g_error_ptr err(raw);
    if (address && *address.get()) setenv("DBUS_SESSION_BUS_ADDRESS", address.get(), 0);
}

std::vector<char*> environment_array(std::vector<std::string>& entries) {
    std::vector<char*> out;
    out.reserve(entries.size() + 1);
    for (auto& e : entries) out.push_back(e.data());
    out.push_back(nullptr);
    return out;
}

} // namespace vexlorin
