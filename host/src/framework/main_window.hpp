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

// Main thread (web_view_policy.cpp).
void apply_web_view_policy(WebKitWebView* view, const web_view_policy& policy);

} // namespace vexlorin
