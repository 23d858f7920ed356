#include "platform/termination_signals.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

using namespace vexlorin;

namespace {

constexpr int k_signals[] = {SIGTERM, SIGINT, SIGHUP};

bool blocked_here(int signal) {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, signal) == 1;
}

// Runs the default main context until `seen` reaches `want`, for at most 10 s.
void run_until(const int& seen, int want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen < want && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

// Takes whatever is still pending and held, so that it cannot end the test
// program once the mask is set back.
void drain_pending() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : k_signals) sigaddset(&set, signal);
    const timespec now{};
    while (sigtimedwait(&set, nullptr, &now) > 0) {
    }
}

// Sends each signal to this process in turn: `signals` sees each once. What
// is still pending afterwards is taken.
void expect_each_seen_once(termination_signals& signals) {
    int seen = 0;
    signals.watch([&] { ++seen; });
    for (const int signal : k_signals) {
        const int before = seen;
        ASSERT_EQ(kill(getpid(), signal), 0);
        run_until(seen, before + 1);
        EXPECT_EQ(seen, before + 1) << strsignal(signal);
    }
    drain_pending();
}

int failing_opener(int, const sigset_t*, int) {
    errno = EMFILE;
    return -1;
}

} // namespace

TEST(TerminationSignals, AreHeldAndReadFromTheDescriptor) {
    ASSERT_FALSE(blocked_here(SIGTERM));
    {
        termination_signals signals;
        ASSERT_TRUE(signals.held());
        for (const int signal : k_signals) EXPECT_TRUE(blocked_here(signal)) << strsignal(signal);
        ASSERT_NO_FATAL_FAILURE(expect_each_seen_once(signals));
    }
    for (const int signal : k_signals) EXPECT_FALSE(blocked_here(signal)) << strsignal(signal);
}

// Without the descriptor nothing would ever read a held signal: the start
// mask is back at once and GLib's handlers take the signals.
TEST(TerminationSignals, WithoutTheDescriptorAreNotHeldAndStillArrive) {
    termination_signals signals(failing_opener);
    EXPECT_FALSE(signals.held());
    EXPECT_EQ(signals.fd(), -1);
    for (const int signal : k_signals) EXPECT_FALSE(blocked_here(signal)) << strsignal(signal);
    ASSERT_NO_FATAL_FAILURE(expect_each_seen_once(signals));
}
