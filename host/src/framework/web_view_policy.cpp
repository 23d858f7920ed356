#include "framework/web_view_policy.hpp"

#include "framework/application.hpp"
#include "framework/bridge.hpp"
#include "framework/main_window.hpp"
#include "platform/glib_ptr.hpp"

#include <webkit2/webkit2.h>

namespace vexlorin {
namespace {

bool on_own_origin(const char* uri) { return uri && is_host_served(uri); }

bool is_allowed(const web_view_policy& policy, WebKitPermissionRequest* request) {
    // Tested in this order; a subtype counts as its type.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return policy.allow_user_media;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return policy.allow_media_keys;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return policy.allow_notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return policy.allow_geolocation;
    return false;
}

// Answers every request itself, so no default policy of the web view sees it.
// Only the host's own pages get anything: a page of another origin shown in
// the window is refused every kind. (Frames of other origins inside the
// host's pages are kept out by the page's policy, which admits no foreign
// frame.)
gboolean handle_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    try {
        const auto& policy = *static_cast<const web_view_policy*>(data);
        if (on_own_origin(webkit_web_view_get_uri(view)) && is_allowed(policy, request))
            webkit_permission_request_allow(request);
        else webkit_permission_request_deny(request);
    } catch (...) {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// WebKit's default website policy for a web view allows autoplay only
// without sound. Our own pages are accepted with a policy that lets them play
// with sound; every other decision is left to the next handler or the web
// view's default.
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

} // namespace

void apply_web_view_policy(WebKitWebView* view, const web_view_policy& policy) {
    if (WebKitSettings* settings = webkit_web_view_get_settings(view)) {
        webkit_settings_set_enable_media_stream(settings, policy.media_stream);
        webkit_settings_set_enable_media_capabilities(settings, policy.media_capabilities);
        webkit_settings_set_enable_mediasource(settings, policy.media_source);
        webkit_settings_set_enable_webaudio(settings, policy.web_audio);
        webkit_settings_set_enable_webrtc(settings, policy.webrtc);
        webkit_settings_set_media_playback_requires_user_gesture(settings, policy.playback_requires_gesture);
        webkit_settings_set_media_playback_allows_inline(settings, policy.playback_inline);
    }
    g_signal_connect_data(
        view, "permission-request", G_CALLBACK(handle_permission_request), new web_view_policy(policy),
        [](gpointer data, GClosure*) { delete static_cast<web_view_policy*>(data); }, GConnectFlags(0));
    if (policy.own_pages_autoplay) {
        g_signal_connect(view, "decide-policy", G_CALLBACK(accept_with_autoplay), nullptr);
    }
}

} // namespace vexlorin
