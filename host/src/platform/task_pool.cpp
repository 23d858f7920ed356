#include "platform/task_pool.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vexlorin {
namespace {

// GLib hands work between threads under its own futex-based locks, which
// ThreadSanitizer does not see; these mark the hand-off it makes.
void handed_over(void* work) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(work);
#else
    (void)work;
#endif
}

void taken_over(void* work) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(work);
#else
    (void)work;
#endif
}

} // namespace

task_pool::task_pool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
}

task_pool::~task_pool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& t : m_threads) t.join();
}

void task_pool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void task_pool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "background task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "background task failed\n");
        }
    }
}

namespace {

void run_boxed(std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "task failed\n");
    }
}

// Queued, never run by acquiring the context from here: a thread that merely
// finds the context free (before the loop runs, after it ended) must not run
// its owner's work. The work, and what it holds, is let go on the owning
// thread after it ran.
void post_to_context(GMainContext* context, int priority, std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    handed_over(boxed);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            taken_over(data);
            run_boxed(*static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

} // namespace

void run_on_context(GMainContext* context, std::function<void()> fn) {
    GMainContext* target = context ? context : g_main_context_default();
    if (g_main_context_is_owner(target)) {
        run_boxed(fn);
        return;
    }
    post_to_context(target, G_PRIORITY_DEFAULT, std::move(fn));
}

void run_on_main(std::function<void()> fn) { run_on_context(nullptr, std::move(fn)); }

void post_to_main(main_priority priority, std::function<void()> fn) {
    int level = G_PRIORITY_DEFAULT;
    if (priority == main_priority::high_idle) level = G_PRIORITY_HIGH_IDLE;
    else if (priority == main_priority::low) level = G_PRIORITY_LOW;
    post_to_context(g_main_context_default(), level, std::move(fn));
}

} // namespace vexlorin
