#include "platform/start_environment.hpp"

#include <mutex>
#include <optional>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>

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

sigset_t g_start_mask;
bool g_mask_noted = false;
int g_signal_fd = -1;

} // namespace

void hold_termination_signals() {
    if (g_mask_noted) return;
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, signal);
    if (pthread_sigmask(SIG_BLOCK, &held, &g_start_mask) != 0) return;
    g_mask_noted = true;
    g_signal_fd = signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
}

int termination_signal_fd() { return g_signal_fd; }

void restore_start_signal_mask() {
    if (g_mask_noted) pthread_sigmask(SIG_SETMASK, &g_start_mask, nullptr);
}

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
