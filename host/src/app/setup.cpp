#include "app/setup.hpp"

#include "app/update_commands.hpp"
#include "config.hpp"
#include "platform/dirs.hpp"
#include "platform/glib_ptr.hpp"
#include "plugins/vault_plugin.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

namespace vexlorin {
namespace {

bool on_own_origin(const char* uri) {
    const std::string_view text = uri ? uri : "";
    const std::string_view origin = manifest::k_origin;
    return text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/');
}

bool is_allowed(WebKitPermissionRequest* request) {
    // Tested in this order; a subtype counts as its type.
    return WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request) ||
           WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) || WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request);
}

// Answers every request itself, so no default policy of the web view sees it.
// Only the host's own pages get anything: a page of another origin shown in
// the window is refused every kind. (Frames of other origins inside the
// host's pages are kept out by the page's policy, which admits no foreign
// frame.)
gboolean handle_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    try {
        if (on_own_origin(webkit_web_view_get_uri(view)) && is_allowed(request))
            webkit_permission_request_allow(request);
        else webkit_permission_request_deny(request);
    } catch (...) {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// The settings alone leave sound muted until a gesture: WebKit's default
// website policy for a web view allows autoplay only without sound. Our own
// pages are accepted with a policy that lets them play with sound; every
// other decision is left to the next handler or the web view's default.
gboolean accept_with_autoplay(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    try {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        if (!request || !on_own_origin(webkit_uri_request_get_uri(request))) return FALSE;
        g_object_ptr<WebKitWebsitePolicies> policies(
            webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
        webkit_policy_decision_use_with_policies(decision, policies.get());
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

result<void> setup(application& app) {
    const std::string& identifier = app.context().config.identifier;
    const std::filesystem::path data_dir = dirs::app_local_data(identifier);
    if (data_dir.empty()) return fail("no data directory could be found for the user (HOME is not set)");

    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return fail("cannot create " + data_dir.string() + ": " + ec.message());

    vault::vault_settings vault_settings;
    vault_settings.data_dir = data_dir;
    vault_settings.salt_path = data_dir / "salt.txt";
    if (auto added = app.register_plugin(plugins::make_vault(std::move(vault_settings))); !added) return added;

    start_background_update_check(app);

    WebKitWebView* view = app.web_view("main");
    if (!view || !app.window("main")) {
        std::fputs("main webview window not found, skipping linux webview setup\n", stderr);
        std::fflush(stderr);
        return {};
    }
    setup_main_webview(view);
    return {};
}

} // namespace

void setup_main_webview(WebKitWebView* view) {
    if (WebKitSettings* settings = webkit_web_view_get_settings(view)) {
        webkit_settings_set_enable_media_stream(settings, TRUE);
        webkit_settings_set_enable_media_capabilities(settings, TRUE);
        webkit_settings_set_enable_mediasource(settings, TRUE);
        webkit_settings_set_enable_webaudio(settings, TRUE);
        webkit_settings_set_enable_webrtc(settings, TRUE);
        webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
        webkit_settings_set_media_playback_allows_inline(settings, TRUE);
    }
    g_signal_connect(view, "permission-request", G_CALLBACK(handle_permission_request), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(accept_with_autoplay), nullptr);
}

result<void> setup_app(application& app) {
    try {
        return setup(app);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace vexlorin
