#pragma once
// The host's asynchronous runtime: a small fixed pool of worker threads for
// commands that must not block the main thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

// Runs fn on the main thread's GLib context (now if already there).
void run_on_main(std::function<void()> fn);

} // namespace vexlorin
