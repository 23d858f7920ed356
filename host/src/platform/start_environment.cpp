#include "platform/start_environment.hpp"

#include "platform/glib_ptr.hpp"
#include "platform/termination_signals.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

namespace {

// What the check's thread and its waiter share; the thread may outlive the wait.
struct bus_check {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool answered = false; // else refused
    g_object_ptr<GCancellable> cancellable{g_cancellable_new()};
};

// Whether the bus answered; false when it refused or the wait was cancelled.
bool greet(const std::string& address, GCancellable* cancellable) {
    GError* raw = nullptr;
    // The greeting is sent below rather than by GLib, which would wait for
    // its answer without heeding the cancellable. Both steps end when the
    // waiter cancels at its limit.
    g_object_ptr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, cancellable, &raw));
    g_error_ptr err(raw);
    if (!connection) return false;
    raw = nullptr;
    GVariant* hello = g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "Hello", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancellable, &raw);
    err.reset(raw);
    if (hello) g_variant_unref(hello);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return hello != nullptr;
}

} // namespace

session_bus_state check_session_bus(const std::string& address, std::chrono::milliseconds limit) {
    auto check = std::make_shared<bus_check>();
    // Started with the termination signals held, it passes them on to the
    // threads GLib starts for the connection (its message worker stays for
    // the process's life): a signal during the wait goes to the caller, and
    // once the host holds the signals itself no thread takes them but its
    // reader.
    const sigset_t held = termination_signal_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    std::thread worker([check, address] {
        const bool answered = greet(address, check->cancellable.get());
        std::lock_guard lock(check->mutex);
        check->answered = answered;
        check->done = true;
        check->finished.notify_all();
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::unique_lock lock(check->mutex);
    if (check->finished.wait_for(lock, limit, [&] { return check->done; })) {
        lock.unlock();
        worker.join();
        return check->answered ? session_bus_state::answered : session_bus_state::refused;
    }
    // Cancelled, the attempt ends at once; it is not waited for beyond a
    // moment, should the bus hold it anyway.
    g_cancellable_cancel(check->cancellable.get());
    const bool ended = check->finished.wait_for(lock, std::chrono::milliseconds(500), [&] { return check->done; });
    lock.unlock();
    if (ended) worker.join();
    else worker.detach();
    return session_bus_state::silent;
}

void settle_session_bus(std::chrono::milliseconds limit) {
    std::string address;
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        address = given;
    } else {
        GError* raw = nullptr;
        g_char_ptr found(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        g_error_ptr err(raw);
        if (found && *found.get()) {
            address = found.get();
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 0);
        }
    }
    // A bus that refuses is left named: every use of it fails at once.
    if (address.empty() || check_session_bus(address, limit) != session_bus_state::silent) return;
    const auto seconds = std::chrono::duration<double>(limit).count();
    std::fprintf(stderr, "the session bus did not answer within %g seconds; going on without it (no keyring)\n",
                 seconds);
    setenv("DBUS_SESSION_BUS_ADDRESS", std::string(k_no_session_bus).c_str(), 1);
}

std::vector<char*> environment_array(std::vector<std::string>& entries) {
    std::vector<char*> out;
    out.reserve(entries.size() + 1);
    for (auto& e : entries) out.push_back(e.data());
    out.push_back(nullptr);
    return out;
}

} // namespace vexlorin
