#pragma once
// SIGTERM, SIGINT and SIGHUP: a shutdown or logout sends them to every process
// of the session, a terminal to its whole process group. The host answers them
// with the same steps as the close button, so that the page can end what it
// must end before the window goes.
//
// The signals are held pending in the host's threads and, through the
// inherited signal mask, in the web engine's processes, which would otherwise
// end before the page has run its steps; they end with the host. The host
// reads them from a signalfd. Should the descriptor not open, the start mask
// is set back at once and GLib's handlers take the signals instead: they are
// never held without a reader. Programs started for the user get the start
// mask (restore_start_mask in their child set-up).

#include "platform/unique_fd.hpp"

#include <csignal>
#include <functional>
#include <vector>

#include <glib.h>

namespace vexlorin {

class termination_signals {
public:
    // How the descriptor is opened: signalfd(2) unless a test gives another.
    using fd_opener = int (*)(int fd, const sigset_t* mask, int flags);

    // Holds the signals in the calling thread (and so in every thread and
    // process started from it afterwards) and opens the descriptor.
    explicit termination_signals(fd_opener open = nullptr);
    // Stops watching, closes the descriptor and sets the calling thread's
    // mask back to the start mask.
    ~termination_signals();
    termination_signals(const termination_signals&) = delete;
    termination_signals& operator=(const termination_signals&) = delete;

    // Whether the signals are held and read from the descriptor.
    bool held() const { return m_fd.get() >= 0; }
    // Readable while one of the signals is pending; -1 when not held.
    int fd() const { return m_fd.get(); }
    // Sets the calling thread's signal mask to the one it had before.
    void restore_start_mask() const;

    // Calls `on_signal` on the default main context for each signal that
    // arrives, until unwatch() or the end of this object. A signal arrives
    // one way: from the descriptor while every thread holds it, or through
    // GLib's handler in a thread that does not hold it (always, when not
    // held).
    void watch(std::function<void()> on_signal);
    void unwatch();

private:
    sigset_t m_start_mask{};
    bool m_mask_changed = false;
    unique_fd m_fd{-1};
    std::function<void()> m_on_signal;
    std::vector<guint> m_sources;
};

// SIGTERM, SIGINT and SIGHUP as a set.
sigset_t termination_signal_set();

// The process's own: made once, first thing in the process, before any
// thread starts; later calls change nothing.
void hold_termination_signals();
// Null before hold_termination_signals.
termination_signals* process_termination_signals();
// Sets the calling thread's mask back to the one the process was started
// with: before the program starts itself again, in a child's set-up.
void restore_start_signal_mask();

} // namespace vexlorin
