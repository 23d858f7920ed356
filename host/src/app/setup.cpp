/*
 * Prepares the application on start: it finds the per-user data directory and creates it
 * privately, registers the vault plugin with its salt file in that directory, starts the
 * background update check, and applies the media and permission policy of the web view `main`. The
 * steps run in that order and the first failure returns at once, so a missing HOME or a directory
 * that cannot be created stops start-up before the vault is registered. setup_app wraps all of it
 * so that a thrown exception becomes a failed result and does not escape the hook.
 */
#include "app/setup.hpp"

#include "app/update_commands.hpp"
#include "platform/dirs.hpp"
#include "plugins/vault_plugin.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace vexlorin {
namespace {

// Media on, playback with sound and without a gesture, and the permissions a
// chat client with calls needs: user media, media keys, notifications and
// geolocation; every other kind denied.
web_view_policy main_web_view_policy() {
    web_view_policy policy;
    policy.media_stream = true;
    policy.media_capabilities = true;
    policy.media_source = true;
    policy.web_audio = true;
    policy.webrtc = true;
    policy.playback_requires_gesture = false;
    policy.playback_inline = true;
    policy.own_pages_autoplay = true;
    policy.allow_user_media = true;
    policy.allow_media_keys = true;
    policy.allow_notifications = true;
    policy.allow_geolocation = true;
    return policy;
}

result<void> setup(application& app) {
    const std::string& identifier = app.context().config.identifier;
    const std::filesystem::path data_dir = dirs::app_local_data(identifier);
    if (data_dir.empty()) return fail("no data directory could be found for the user (HOME is not set)");

    if (const auto ec = dirs::make_private_directory(data_dir))
        return fail("cannot create " + data_dir.string() + ": " + ec.message());

    vault::vault_settings vault_settings;
    vault_settings.data_dir = data_dir;
    vault_settings.salt_path = data_dir / "salt.txt";
    if (auto added = app.register_plugin(plugins::make_vault(std::move(vault_settings))); !added) return added;

    start_background_update_check(app);

    // A missing `main` window is only logged to standard error; setup still returns success.
    if (!app.set_web_view_policy("main", main_web_view_policy())) {
        std::fputs("main webview window not found, skipping linux webview setup\n", stderr);
        std::fflush(stderr);
    }
    return {};
}

} // namespace

result<void> setup_app(application& app) {
    try {
        return setup(app);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace vexlorin
