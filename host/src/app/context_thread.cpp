/*
 * Runs a function that builds the application context on a new pthread with the given stack size,
 * waits for it with pthread_join, and returns either the context or a context_failure. The job
 * struct lives on the caller's stack and is the only channel between the two threads: the thread
 * fills either `context` or `panic`, and the caller reads them only after the join, so no lock is
 * needed.
 */
#include "app/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace vexlorin {
namespace {

struct job {
    const std::function<manifest::app_context()>* build;
    std::optional<manifest::app_context> context;
    std::string panic;
};

void* run_job(void* data) {
    auto* j = static_cast<job*>(data);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        j->context = (*j->build)();
    } catch (const std::exception& e) {
        j->panic = e.what();
    } catch (...) {
        j->panic = "unknown error";
    }
    return nullptr;
}

} // namespace

std::variant<manifest::app_context, context_failure> build_context_on_thread(
    const std::function<manifest::app_context()>& build, std::size_t stack_size) {
    job j{&build, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &j);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return context_failure{context_failure::kind::thread_not_created,
                               std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc)};
    }
    pthread_join(thread, nullptr);
    // An empty optional means `build` threw, because `context` is only set when the call returns
    // normally.
    if (!j.context) {
        return context_failure{context_failure::kind::panicked,
                               "the generated application context panicked during creation: " + j.panic};
    }
    return std::move(*j.context);
}

} // namespace vexlorin
