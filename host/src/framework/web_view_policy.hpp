#pragma once
// What a window's web view allows, as plain values: its media settings and
// the answers to the page's permission requests. The host's own pages get
// what the policy grants; a page of another origin shown in the window gets
// no permission at all.

namespace vexlorin {

struct web_view_policy {
    // Media settings of the engine.
    bool media_stream = false;
    bool media_capabilities = false;
    bool media_source = false;
    bool web_audio = false;
    bool webrtc = false;
    bool playback_requires_gesture = true;
    bool playback_inline = false;
    // The host's own pages play media with sound without a gesture (the
    // settings alone leave sound muted until one).
    bool own_pages_autoplay = false;

    // Permission requests of the host's own pages that are granted; every
    // other kind is denied.
    bool allow_user_media = false;
    bool allow_media_keys = false;
    bool allow_notifications = false;
    bool allow_geolocation = false;
};

} // namespace vexlorin
