// Replies and work handed to a GLib context: whatever a reply holds is used
// and let go on the main thread only, wherever the responder's copies end.
#include "framework/plugin.hpp"
#include "platform/task_pool.hpp"
#include "reply_box.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vexlorin;
using vexlorin::testing::iterate_until;

namespace {

// Where a sink was answered and where it was destroyed.
struct sightings {
    std::mutex mutex;
    std::optional<std::thread::id> answered_on;
    std::optional<std::thread::id> destroyed_on;
    std::string answer;
    bool answered() {
        std::lock_guard lock(mutex);
        return answered_on.has_value();
    }
    bool destroyed() {
        std::lock_guard lock(mutex);
        return destroyed_on.has_value();
    }
};

struct watched_sink : invoke_responder::sink {
    explicit watched_sink(std::shared_ptr<sightings> s) : seen(std::move(s)) {}
    ~watched_sink() override {
        std::lock_guard lock(seen->mutex);
        seen->destroyed_on = std::this_thread::get_id();
    }
    void resolve_json(std::string json_text) override { note("json " + json_text); }
    void resolve_bytes(std::vector<std::uint8_t>) override { note("bytes"); }
    void reject(error failure) override { note("error " + failure.message); }
    void note(std::string what) {
        std::lock_guard lock(seen->mutex);
        seen->answered_on = std::this_thread::get_id();
        seen->answer = std::move(what);
    }
    std::shared_ptr<sightings> seen;
};

} // namespace

// The worker answers, waits until the answer has been delivered, and only
// then drops the last copy of the responder.
TEST(Responder, TheLastCopyEndingOnAWorkerStillLetsTheSinkGoOnTheMainThread) {
    const auto main_thread = std::this_thread::get_id();
    auto seen = std::make_shared<sightings>();
    std::atomic<bool> delivered{false};
    std::atomic<bool> dropped{false};
    std::thread worker([r = invoke_responder(std::make_shared<watched_sink>(seen)), &delivered, &dropped]() mutable {
        r.resolve(nlohmann::json{{"n", 1}});
        while (!delivered.load()) std::this_thread::yield();
        { auto last = std::move(r); }
        dropped = true;
    });
    ASSERT_TRUE(iterate_until([&] { return seen->answered(); }));
    delivered = true;
    worker.join();
    ASSERT_TRUE(dropped.load());
    ASSERT_TRUE(iterate_until([&] { return seen->destroyed(); }));
    EXPECT_EQ(seen->answer, R"(json {"n":1})");
    EXPECT_EQ(*seen->answered_on, main_thread);
    EXPECT_EQ(*seen->destroyed_on, main_thread);
}

TEST(Responder, AResponderDroppedUnansweredOnAWorkerRejectsOnTheMainThread) {
    const auto main_thread = std::this_thread::get_id();
    auto seen = std::make_shared<sightings>();
    std::thread worker(
        [r = invoke_responder(std::make_shared<watched_sink>(seen))]() mutable { auto last = std::move(r); });
    worker.join();
    EXPECT_FALSE(seen->answered());
    ASSERT_TRUE(iterate_until([&] { return seen->destroyed(); }));
    EXPECT_EQ(seen->answer, "error the command ended without a reply");
    EXPECT_EQ(*seen->answered_on, main_thread);
    EXPECT_EQ(*seen->destroyed_on, main_thread);
}

// Nobody runs the main context while the worker posts: the work waits for
// the main thread instead of running on the worker.
TEST(RunOnContext, WorkForTheMainThreadNeverRunsOnTheThreadThatPostedIt) {
    const auto main_thread = std::this_thread::get_id();
    std::optional<std::thread::id> ran_on;
    std::thread worker([&ran_on] { run_on_main([&ran_on] { ran_on = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_FALSE(ran_on.has_value());
    ASSERT_TRUE(iterate_until([&] { return ran_on.has_value(); }));
    EXPECT_EQ(*ran_on, main_thread);
}

TEST(RunOnContext, AnythingThrownIsContainedAndLaterWorkStillRuns) {
    bool after = false;
    run_on_main([] { throw 42; });
    run_on_main([] { throw std::runtime_error("failed"); });
    run_on_main([&after] { after = true; });
    EXPECT_TRUE(iterate_until([&] { return after; }));
}
