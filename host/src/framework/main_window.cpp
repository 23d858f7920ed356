#include "framework/main_window.hpp"

#include "framework/asset_scheme.hpp"
#include "framework/bridge.hpp"
#include "framework/file_drop.hpp"
#include "framework/web_view_cookies.hpp"
#include "platform/dirs.hpp"
#include "platform/glib_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace vexlorin {
namespace {

constexpr const char* k_close_allowed_key = "vexlorin-close-allowed";
constexpr const char* k_close_pending_key = "vexlorin-close-pending";
constexpr const char* k_destroyed_key = "vexlorin-destroyed";

// The window manager's request to close goes to the page first, so that
// closing this way runs the same steps as the title bar's close button; the
// page closes the window when it is done.
gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer data) {
    if (g_object_get_data(G_OBJECT(window), k_close_allowed_key)) return FALSE;
    request_page_close(GTK_WINDOW(window), *static_cast<application*>(data));
    return TRUE;
}

GdkPixbuf* icon_pixbuf(const manifest::window_icon& icon) {
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return nullptr;
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

void inject_test_script(WebKitUserContentManager* manager, const std::string& source) {
    const std::string allow = std::string(manifest::k_origin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void trust_test_certificate(WebKitWebContext* context, const test_hooks& hooks) {
    GError* raw = nullptr;
    g_object_ptr<GTlsCertificate> cert(g_tls_certificate_new_from_file(hooks.trusted_certificate.c_str(), &raw));
    g_error_ptr err(raw);
    if (!cert) {
        std::fprintf(stderr, "test certificate not loaded: %s\n", error_text(err.get()).c_str());
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), hooks.trusted_host.c_str());
}

// Whether the web engine has a GPU to composite with: a render node this user
// may open. Without one, accelerated compositing runs on the software
// rasteriser, which maps a whole compiler (LLVM) into the window's process
// and the web process and draws no faster than the engine's own CPU painting.
bool gpu_render_node_available() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::string_view(name).starts_with("renderD") && access(it->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

// Remembers where and when a mouse button went down in the page, so that a
// window drag asked for by the page can start from that press.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    try {
        auto& app = *static_cast<application*>(data);
        if (event->type == GDK_BUTTON_PRESS) {
            app.note_button_press({event->button, event->x_root, event->y_root, event->time});
        }
    } catch (...) {
    }
    return FALSE;
}

// A reply nobody waits for: the opener's refusal of a followed link is only logged.
struct ignored_reply final : invoke_responder::sink {
    std::string url;
    explicit ignored_reply(std::string u) : url(std::move(u)) {}
    void resolve_json(std::string) override {}
    void resolve_bytes(std::vector<std::uint8_t>) override {}
    void reject(error failure) override {
        std::fprintf(stderr, "link not opened: %s\n", failure.message.c_str());
        std::fflush(stderr);
    }
};

bool is_web_link(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string scheme(uri.substr(0, colon));
    return (g_ascii_strcasecmp(scheme.c_str(), "http") == 0 || g_ascii_strcasecmp(scheme.c_str(), "https") == 0) &&
           uri.substr(colon).starts_with("://");
}

// Only the host's own pages load in the window and in its frames. A web link
// the user follows (a click, in the page or in one of its frames) goes to the
// desktop's browser through the URL opener, under the opener's own grants;
// every other navigation (a script sending the window elsewhere, a frame of
// another origin, data:, blob:, about: and file: documents, a redirect away)
// is refused. Own-origin navigations are left to the next handler.
gboolean guard_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    try {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        const char* raw = request ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string uri = raw ? raw : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_host_served(uri)) return FALSE;
        if (current_test_hooks().foreign_pages && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        webkit_policy_decision_ignore(decision);
        const bool followed =
            action && webkit_navigation_action_is_user_gesture(action) &&
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
            !webkit_navigation_action_is_redirect(action);
        if (followed && is_web_link(uri)) {
            invoke_request call;
            call.command = "plugin:opener|open_url";
            call.args = {{"url", uri}};
            call.local = true;
            static_cast<application*>(data)->dispatch(std::move(call),
                                                      invoke_responder(std::make_shared<ignored_reply>(uri)));
        }
    } catch (...) {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// The engine blinks the caret of a focused field for as long as the field
// keeps the focus, and every blink has the window's process and the page's
// draw frames: dozens of wake-ups a second in each, in a window nobody
// touches. It reads neither GTK's blink timeout (after which GTK's own fields
// stop blinking) nor, without waking more often still, "no blinking": for a
// caret that does not blink it re-arms a timer of no delay on every tick. A
// cycle changed while the page runs can leave the caret hidden. So before the
// page starts the blink cycle is set to days: the caret is shown steadily
// (as a desktop set to no blinking asks), and moves with typing and focus as
// before. GTK's own fields double the cycle in an int; this one stays within
// it.
constexpr int k_steady_caret_cycle_ms = 1'000'000'000;

void show_caret_steadily() {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", k_steady_caret_cycle_ms,
                 nullptr);
}

} // namespace

main_window create_main_window(application& app, const std::function<void()>& on_closed) {
    const auto& config = app.context().config;
    const auto& def = config.window;

    // The web view keeps its storage (local storage, IndexedDB, caches,
    // cookies) in a directory of its own inside the app-local data directory;
    // the file-system scopes keep the page out of all of it.
    const std::filesystem::path storage = dirs::web_view_storage(config.identifier);
    dirs::move_loose_web_view_storage(dirs::app_local_data(config.identifier), storage);
    // The engine's processes write with the user's umask: the directory
    // keeps what they write to this user.
    if (!storage.empty()) dirs::make_private_directory(storage);
    const std::string data_dir = storage.string();
    g_object_ptr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", data_dir.c_str(), nullptr));
    // Cookies that the page's own requests receive (the identity service's
    // session, sent back with credentialed requests) outlive a restart, as in
    // a browser; without this the engine keeps them in memory only. The file
    // is part of the web view's storage, which the file-system scopes deny.
    // No other site's cookie is kept.
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data_manager.get());
    webkit_cookie_manager_set_persistent_storage(cookies, (data_dir + "/cookies").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    const auto& service = current_test_hooks().identity_service_url;
    restrict_web_view_cookies(cookies, cookie_site_of(service.empty() ? config.identity_service_url : service));
    // Left alone, the engine starts to give memory back only when a process
    // nears a third of the machine's memory. A chat page stays open for days,
    // so the web and network processes are asked to release what they hold
    // but no longer use (freed heap pages, unused caches) once a minute as
    // soon as they pass 60 MB; the urgent release (collecting and dropping
    // compiled code) waits for 1 GB, and no process is ever ended for its
    // size.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 2048);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.03);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 60);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    g_object_ptr<WebKitWebContext> web_context(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(),
                                        "memory-pressure-settings", pressure, nullptr)));
    webkit_memory_pressure_settings_free(pressure);
    show_caret_steadily();
    // One page that lives as long as the window: no back-forward pages, and the
    // memory cache holds only what the page still shows.
    webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_asset_scheme(web_context.get(), app);
    const auto& hooks = current_test_hooks();
    if (!hooks.trusted_certificate.empty()) trust_test_certificate(web_context.get(), hooks);

    g_object_ptr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (!hooks.injected_script.empty()) inject_test_script(content.get(), hooks.injected_script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                              "user-content-manager", content.get(), nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(guard_navigation), &app);
    install_bridge(content.get(), view, app);
    if (def.file_drop) install_file_drop(view, app);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &app);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    if (!gpu_render_node_available())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (hooks.console_to_stdout) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    if (hooks.mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), def.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), def.width, def.height);
    GdkGeometry hints{};
    hints.min_width = def.min_width;
    hints.min_height = def.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), def.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), def.decorations);
    if (GdkPixbuf* icon = icon_pixbuf(app.context().assets->window_icon)) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &app);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         g_object_set_data(G_OBJECT(w), k_destroyed_key, GINT_TO_POINTER(1));
                     }),
                     nullptr);
    auto* closed = new std::function<void()>(on_closed);
    g_signal_connect_data(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }), closed,
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));

    std::string start = std::string(manifest::k_origin) + "/";
    if (!hooks.start_path.empty())
        start += hooks.start_path.front() == '/' ? hooks.start_path.substr(1) : hooks.start_path;
    else if (def.page != "index.html") start += def.page;
    webkit_web_view_load_uri(view, start.c_str());

    if (def.visible) gtk_widget_show_all(window);
    if (def.focused) gtk_widget_grab_focus(GTK_WIDGET(view));
    return {GTK_WINDOW(window), view};
}

void request_page_close(GtkWindow* window, application& app) {
    // A second request (the close button pressed again, a termination
    // signal) while the page's steps run waits for them: closing at once
    // would cut them short.
    if (g_object_get_data(G_OBJECT(window), k_close_pending_key)) return;
    g_object_set_data(G_OBJECT(window), k_close_pending_key, GINT_TO_POINTER(1));
    app.emit(k_close_requested_event, nullptr);
    // A page that does not close the window within the bound is not waited for.
    g_object_ref(window);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, k_close_request_bound_ms,
        [](gpointer w) -> gboolean {
            if (!g_object_get_data(G_OBJECT(w), k_destroyed_key)) gtk_widget_destroy(GTK_WIDGET(w));
            return G_SOURCE_REMOVE;
        },
        window, g_object_unref);
}

void allow_window_close(GtkWindow* window) {
    g_object_set_data(G_OBJECT(window), k_close_allowed_key, GINT_TO_POINTER(1));
}

} // namespace vexlorin
