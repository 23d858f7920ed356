/*
 * Checks that a task which throws, whether or not the thrown value derives from std::exception,
 * stops neither the task_pool's other tasks nor other work handed to a GLib context through
 * run_on_context. The first test relies on the pool running everything already queued when it
 * leaves scope. The second runs a main loop on an owner thread and floods it from four sender
 * threads. It then posts a marker to learn that the queue has drained, and finally posts a quit to
 * end the loop.
 */
#include "platform/task_pool.hpp"

#include <glib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace vexlorin;

TEST(TaskPool, RunsEveryTaskWhateverAnotherThrows) {
    std::atomic<int> done{0};
    {
        task_pool pool(2);
        for (int i = 0; i < 50; ++i) {
            // Each round queues three tasks: one throws a std::exception, one throws an int and
            // only the third counts.
            pool.spawn([] { throw std::runtime_error("a failed task"); });
            pool.spawn([] { throw 42; }); // not an std::exception
            pool.spawn([&done] { done.fetch_add(1); });
        }
    } // the pool runs what was queued before its threads end
    // The 50 rounds each add one counting task, so 50 means no count was lost beside its throwing
    // neighbours.
    EXPECT_EQ(done.load(), 50);
}

TEST(TaskPool, WorkReachesTheContextThreadWhateverAnotherThrows) {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread owner([&] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    const auto owner_id = owner.get_id();

    // Several threads hand work to the context; some of it throws.
    std::atomic<int> ran_on_owner{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                run_on_context(context, [] { throw std::runtime_error("failed on the context"); });
                run_on_context(context, [] { throw "not an exception object"; });
                run_on_context(context, [&] {
                    if (std::this_thread::get_id() == owner_id) ran_on_owner.fetch_add(1);
                });
            }
        });
    }
    for (auto& s : senders) s.join();
    std::promise<void> drained;
    run_on_context(context, [&] { drained.set_value(); });
    // The marker is posted only after every sender has joined; the ten-second bound keeps a stuck
    // loop from hanging the test.
    EXPECT_EQ(drained.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Four senders times 25 rounds give 100 counting tasks, and each must have run on the owner
    // thread.
    EXPECT_EQ(ran_on_owner.load(), 100);

    // The quit is itself posted to the context, so it runs on the owner thread and lets the join
    // below return.
    run_on_context(context, [loop] { g_main_loop_quit(loop); });
    owner.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}
