// get_vault_password off the main thread: one call at a time, in order, each
// answered within the limit even when the Secret Service never answers.

#include "app/vault_password_line.hpp"
#include "reply_box.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace vexlorin;
using namespace std::chrono_literals;
using vexlorin::testing::iterate_until;

namespace {

// The answers in the order they reached the main thread.
struct answer_log {
    std::vector<std::string> lines;
    struct sink : invoke_responder::sink {
        answer_log* log;
        std::string name;
        sink(answer_log* l, std::string n) : log(l), name(std::move(n)) {}
        void resolve_json(std::string json) override { log->lines.push_back(name + " ok " + json); }
        void resolve_bytes(std::vector<std::uint8_t>) override { log->lines.push_back(name + " bytes"); }
        void reject(error failure) override { log->lines.push_back(name + " error " + failure.message); }
    };
    invoke_responder responder(std::string name) {
        return invoke_responder(std::make_shared<sink>(this, std::move(name)));
    }
    bool has(std::size_t n) const { return lines.size() >= n; }
};

// Blocks like a Secret Service that never answers, until cancelled.
result<std::string> hang_until_cancelled(GCancellable* cancellable) {
    while (!g_cancellable_is_cancelled(cancellable)) std::this_thread::sleep_for(5ms);
    return fail("keyring get failed: Operation was cancelled");
}

} // namespace

TEST(VaultPasswordLine, AnswersOneCallAtATimeInOrder) {
    std::atomic<int> running{0}, most{0}, count{0};
    vault_password_line line([&](GCancellable*, std::atomic<vault_password_step>*) -> result<std::string> {
        most = std::max(most.load(), ++running);
        const int n = ++count;
        std::this_thread::sleep_for(n == 1 ? 60ms : 10ms); // the first one is the slowest
        --running;
        if (n == 3) return fail("keyring get failed: no such service");
        return "pw" + std::to_string(n);
    });
    answer_log log;
    for (const char* name : {"a", "b", "c", "d"}) line.submit(log.responder(name));
    ASSERT_TRUE(iterate_until([&] { return log.has(4); }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a ok \"pw1\"", "b ok \"pw2\"",
                                                   "c error keyring get failed: no such service", "d ok \"pw4\""}));
    EXPECT_EQ(most.load(), 1);
}

TEST(VaultPasswordLine, AHungServiceIsAnsweredAtTheDeadlineAndTheNextCallRuns) {
    std::atomic<int> count{0};
    std::atomic<bool> saw_cancel{false};
    vault_password_line line(
        [&](GCancellable* cancellable, std::atomic<vault_password_step>* step) -> result<std::string> {
            if (++count == 1) {
                auto r = hang_until_cancelled(cancellable);
                saw_cancel = true;
                return r;
            }
            // The second call gets as far as storing a new password.
            step->store(vault_password_step::set);
            if (count == 2) return hang_until_cancelled(cancellable);
            return std::string("pw");
        },
        300ms);
    answer_log log;
    const auto start = std::chrono::steady_clock::now();
    line.submit(log.responder("first"));
    ASSERT_TRUE(iterate_until([&] { return log.has(1); }, 5s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 290ms);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(log.lines[0], "first error keyring get failed: the Secret Service did not answer within 300 ms");
    ASSERT_TRUE(iterate_until([&] { return saw_cancel.load(); }, 5s)); // its wait was cancelled

    // A call at another step gets that step's text; the one after it runs normally.
    line.submit(log.responder("second"));
    ASSERT_TRUE(iterate_until([&] { return log.has(2); }, 5s));
    EXPECT_EQ(log.lines[1], "second error keyring set failed: the Secret Service did not answer within 300 ms");
    line.submit(log.responder("third"));
    ASSERT_TRUE(iterate_until([&] { return log.has(3); }, 5s));
    EXPECT_EQ(log.lines[2], "third ok \"pw\"");
    // Late answers of the cancelled calls were dropped.
    iterate_until([] { return false; }, 100ms);
    EXPECT_EQ(log.lines.size(), 3u);
}

TEST(VaultPasswordLine, CallsWaitingBehindAStuckLookupAreAnsweredInOrderWithoutRunning) {
    std::atomic<int> count{0};
    // A lookup that does not notice the cancellation.
    vault_password_line line(
        [&](GCancellable*, std::atomic<vault_password_step>*) -> result<std::string> {
            ++count;
            std::this_thread::sleep_for(700ms);
            return std::string("late");
        },
        200ms);
    answer_log log;
    line.submit(log.responder("a"));
    std::this_thread::sleep_for(20ms);
    line.submit(log.responder("b"));
    ASSERT_TRUE(iterate_until([&] { return log.has(2); }, 5s));
    const std::string note = " error keyring get failed: the Secret Service did not answer within 200 ms";
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a" + note, "b" + note}));
    // "b" was answered at its deadline, so it never ran.
    iterate_until([] { return false; }, 900ms);
    EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(log.lines.size(), 2u);
}
