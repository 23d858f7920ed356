#pragma once
// The application's compiled configuration: identity, its one window, the
// page's content security policy and the updater's settings.

#include "version.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vexlorin::manifest {

inline constexpr std::string_view k_product_name = "Vexlorin";
inline constexpr std::string_view k_version_text = "0.6.0";
inline constexpr std::string_view k_identifier = "com.vexlorin.desktop";

// The host's own URL scheme; the page's origin is k_scheme://k_scheme_host.
inline constexpr std::string_view k_scheme = "vexlorin";
inline constexpr std::string_view k_scheme_host = "localhost";
inline constexpr std::string_view k_origin = "vexlorin://localhost";

inline constexpr std::string_view k_content_security_policy =
    "default-src 'self'; connect-src 'self' https://* wss://*; img-src 'self' https: data: blob:; "
    "media-src 'self' blob: mediastream:; style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; "
    "frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

struct window_definition {
    std::string label = "main";
    std::string page = "index.html";
    std::string title = std::string(k_product_name);
    int width = 1280;
    int height = 800;
    int min_width = 940;
    int min_height = 560;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focused = true;
    bool maximized = false;
    bool fullscreen = false;
    bool zoom_hotkeys = false;
    bool file_drop = true;
};

struct updater_settings {
    std::vector<std::string> endpoints;
    std::string pubkey; // base64 of a minisign public-key file (152 characters)
    bool dialog = true; // not read: the settings page drives updates
};

struct config {
    std::string product_name;
    manifest::version version;
    std::string identifier;
    window_definition window;
    std::string content_security_policy;
    // The identity-verification service's address; empty in a build without one.
    std::string identity_service_url;
    updater_settings updater;
    std::string front_end_dist = "../dist";
};

// The page policy with the origin (scheme://host[:port]) of the
// identity-verification service's address added to its connect-src, so the
// page's own requests may reach the service on any port; the policy
// unchanged when the address is empty. Throws when the address is not an
// absolute URL or the policy has no connect-src.
std::string policy_admitting_service(std::string_view policy, std::string_view service_url);

// Builds the configuration from the compiled constants and the build settings
// (update endpoint and public key, identity-verification service address).
// Throws when a compiled value is malformed, which can only be a build mistake.
config build_config();

} // namespace vexlorin::manifest
