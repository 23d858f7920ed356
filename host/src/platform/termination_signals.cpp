/*
 * Holds SIGTERM, SIGINT and SIGHUP in the constructing thread and reads them from a nonblocking
 * signalfd. When the descriptor cannot be opened, the mask is set back and only GLib's signal
 * handlers report them. watch registers both kinds of source on the default main context, each
 * calling the one stored callback, and unwatch or the destructor removes them. The process-wide
 * instance is made once by hold_termination_signals and is never deleted.
 */
#include "platform/termination_signals.hpp"

#include <glib-unix.h>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vexlorin {
namespace {

constexpr int k_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Lives as long as the process: the host never returns from its event loop
// but ends with _Exit or exec.
termination_signals* g_process = nullptr;

} // namespace

sigset_t termination_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : k_signals) sigaddset(&set, signal);
    return set;
}

termination_signals::termination_signals(fd_opener open) {
    if (!open) open = ::signalfd;
    const sigset_t held = termination_signal_set();
    // If blocking fails, m_mask_changed stays false, so restore_start_mask never writes a mask
    // this constructor did not set, and m_fd stays -1.
    if (pthread_sigmask(SIG_BLOCK, &held, &m_start_mask) != 0) return;
    m_mask_changed = true;
    m_fd = unique_fd(open(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC));
    // Held without a reader they would never arrive: GLib's handlers take
    // them instead, as in any program.
    if (m_fd.get() < 0) restore_start_mask();
}

termination_signals::~termination_signals() {
    unwatch();
    m_fd.close();
    restore_start_mask();
}

void termination_signals::restore_start_mask() const {
    if (m_mask_changed) pthread_sigmask(SIG_SETMASK, &m_start_mask, nullptr);
}

void termination_signals::watch(std::function<void()> on_signal) {
    unwatch();
    m_on_signal = std::move(on_signal);
    const auto on_handled = [](gpointer self) -> gboolean {
        static_cast<termination_signals*>(self)->m_on_signal();
        return G_SOURCE_CONTINUE;
    };
    // GLib's handlers are added whether or not the descriptor opened, so a thread that does not
    // hold the signals still reports them.
    for (const int signal : k_signals) m_sources.push_back(g_unix_signal_add(signal, on_handled, this));
    if (m_fd.get() >= 0) {
        m_sources.push_back(g_unix_fd_add(
            m_fd.get(), G_IO_IN,
            [](int fd, GIOCondition, gpointer self) -> gboolean {
                signalfd_siginfo info{};
                bool any = false;
                while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
                if (any) static_cast<termination_signals*>(self)->m_on_signal();
                return G_SOURCE_CONTINUE;
            },
            this));
    }
}

void termination_signals::unwatch() {
    for (const guint source : m_sources) g_source_remove(source);
    m_sources.clear();
}

void hold_termination_signals() {
    if (!g_process) g_process = new termination_signals();
}

termination_signals* process_termination_signals() { return g_process; }

void restore_start_signal_mask() {
    if (const auto* signals = process_termination_signals()) signals->restore_start_mask();
}

} // namespace vexlorin
