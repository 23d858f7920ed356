#pragma once
// The host's asynchronous runtime: a small fixed pool of worker threads for
// commands that must not block the main thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;

namespace vexlorin {

class task_pool {
public:
    explicit task_pool(unsigned threads);
    ~task_pool();
    task_pool(const task_pool&) = delete;
    task_pool& operator=(const task_pool&) = delete;

    void spawn(std::function<void()> task);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

// Runs fn on the thread that owns `context` (now if already there); an
// exception from fn is logged, never let out into GLib. fn, and whatever it
// captured, is destroyed on that thread as well (or never, when the context
// is never run again).
void run_on_context(GMainContext* context, std::function<void()> fn);
// The same for the main thread's context.
void run_on_main(std::function<void()> fn);

// The priority of work posted to the main thread, as GLib orders its sources.
enum class main_priority {
    normal,    // with other events (G_PRIORITY_DEFAULT)
    high_idle, // before redrawing (G_PRIORITY_HIGH_IDLE)
    low,       // after everything else pending (G_PRIORITY_LOW)
};
// Queues fn on the main thread, also when called there: it runs once the
// work under way has returned to the main loop. An exception from fn is
// logged; fn is destroyed on the main thread.
void post_to_main(main_priority priority, std::function<void()> fn);

} // namespace vexlorin
