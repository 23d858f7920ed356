#pragma once
// Answers `get_vault_password` off the main thread, so that a Secret Service
// that is slow or never answers cannot freeze the window. Calls are answered
// one at a time and in the order they came: each runs only after the one
// before it has ended. A call that has not been answered within the limit is
// answered with its step's error text and a note of the wait, and its wait
// for the Secret Service is cancelled; its own late answer is dropped.

#include "framework/plugin.hpp"
#include "platform/secret_store/vault_password.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vexlorin {

inline constexpr std::chrono::seconds k_vault_password_limit{10};

class vault_password_line {
public:
    // What one call runs: get_vault_password, or a stand-in in tests.
    using lookup_fn =
        std::function<result<std::string>(GCancellable* cancellable, std::atomic<vault_password_step>* step)>;

    explicit vault_password_line(lookup_fn lookup, std::chrono::milliseconds limit = k_vault_password_limit);
    // Cancels what is waiting and waits for the worker, which ends once the
    // lookup under way has returned (the program itself never waits here:
    // it ends without running destructors).
    ~vault_password_line();
    vault_password_line(const vault_password_line&) = delete;
    vault_password_line& operator=(const vault_password_line&) = delete;

    // Queues one call; `responder` gets its answer.
    void submit(invoke_responder responder);

private:
    struct call;
    struct shared;
    static void work(std::shared_ptr<shared> line);

    std::shared_ptr<shared> m_shared;
    std::thread m_worker;
};

} // namespace vexlorin
