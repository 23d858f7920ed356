#pragma once
// Creates the window `main` from its definition, with its web view.

#include "framework/application.hpp"

typedef struct _GtkWindow GtkWindow;

namespace vexlorin {

struct main_window {
    GtkWindow* window = nullptr;
    WebKitWebView* web_view = nullptr;
};

// Main thread. `on_closed` runs when the window is destroyed.
main_window create_main_window(application& app, const std::function<void()>& on_closed);

// The event the page gets when the window manager asks the window to close
// (its close button, Alt+F4), or a termination signal asks the program to
// end (SIGTERM, SIGINT, SIGHUP: a shutdown, a logout, kill). The page runs its steps before closing and then
// closes the window itself; the host waits `k_close_request_bound_ms` at most.
inline constexpr std::string_view k_close_requested_event = "vexlorin://close-requested";
inline constexpr unsigned k_close_request_bound_ms = 4000;

// Main thread. Sends the page k_close_requested_event and closes `window`
// when the page does or at the bound, whichever comes first. Further
// requests while one is under way change nothing.
void request_page_close(GtkWindow* window, application& app);

// Main thread. Lets the next request to close `window` through: the page has
// run its steps already.
void allow_window_close(GtkWindow* window);

// Main thread (web_view_policy.cpp).
void apply_web_view_policy(WebKitWebView* view, const web_view_policy& policy);

} // namespace vexlorin
