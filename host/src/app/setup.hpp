#pragma once
// The setup hook, run once at the event loop's first ready event, on the main
// thread: data directory, vault plugin, background update check, and the
// media settings and permission policy of the web view `main`.

#include "framework/application.hpp"

namespace vexlorin {

result<void> setup_app(application& app);

// Media settings on, playback without a gesture, and the permission policy:
// user media, media keys, notifications and geolocation allowed, every other
// kind denied.
void setup_main_webview(WebKitWebView* view);

} // namespace vexlorin
