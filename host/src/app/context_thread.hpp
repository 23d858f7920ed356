#pragma once
// Builds the application context on a short-lived thread with an 8 MiB stack.

#include "app_context.hpp"
#include "platform/result.hpp"

#include <functional>

namespace vexlorin {

inline constexpr std::size_t k_context_stack_size = 8u * 1024u * 1024u;

struct context_failure {
    enum class kind { thread_not_created, panicked } what;
    std::string message; // the full line to write to standard error
};

// Runs `build` on the new thread and waits for it. On failure the caller
// writes the message and exits with status 101.
std::variant<manifest::app_context, context_failure> build_context_on_thread(
    const std::function<manifest::app_context()>& build, std::size_t stack_size = k_context_stack_size);

} // namespace vexlorin
