/*
 * Tests build_context_on_thread, which runs a builder on a new thread with a requested stack size
 * and returns either the built app_context or a context_failure. An exception thrown by the
 * builder becomes a panicked failure carrying its message. A thread that cannot be created becomes
 * thread_not_created.
 */
#include "app/context_thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdexcept>

using namespace vexlorin;

TEST(ContextThread, BuildsOnAThreadWithTheRequestedStack) {
    std::size_t seen_stack = 0;
    auto built = build_context_on_thread([&] {
        pthread_attr_t attr;
        // Reads the running thread's actual stack size, which may exceed k_context_stack_size but
        // must not fall below it.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &seen_stack);
        pthread_attr_destroy(&attr);
        return manifest::build_app_context();
    });
    ASSERT_TRUE(std::holds_alternative<manifest::app_context>(built));
    EXPECT_GE(seen_stack, k_context_stack_size);
    EXPECT_EQ(std::get<manifest::app_context>(built).config.product_name, "Vexlorin");
}

TEST(ContextThread, FailuresEndWithTheirOwnMessages) {
    auto panicked =
        build_context_on_thread([]() -> manifest::app_context { throw std::runtime_error("bad constant"); });
    ASSERT_TRUE(std::holds_alternative<context_failure>(panicked));
    EXPECT_EQ(std::get<context_failure>(panicked).what, context_failure::kind::panicked);
    EXPECT_EQ(std::get<context_failure>(panicked).message,
              "the generated application context panicked during creation: bad constant");

    // A stack no system can give: the thread is never created.
    auto no_thread = build_context_on_thread([] { return manifest::build_app_context(); }, 1);
    ASSERT_TRUE(std::holds_alternative<context_failure>(no_thread));
    EXPECT_EQ(std::get<context_failure>(no_thread).what, context_failure::kind::thread_not_created);
    EXPECT_TRUE(std::get<context_failure>(no_thread).message.starts_with("unable to create thread with 8MiB stack: "));
}
