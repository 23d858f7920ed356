#pragma once
// The host's small web-view application framework: a builder that collects
// plugins, the own-command dispatcher and the setup hook; an application that
// owns the GTK main loop, the window `main` with its web view, the asset
// scheme and the IPC bridge.

#include "app_context.hpp"
#include "framework/fs_scope.hpp"
#include "framework/plugin.hpp"
#include "framework/web_view_policy.hpp"
#include "framework/window.hpp"
#include "platform/result.hpp"
#include "platform/task_pool.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace vexlorin {

class application;
using setup_fn = std::function<result<void>(application&)>;

// Switches that only the test executables set; the product never does.
struct test_hooks {
    bool console_to_stdout = false;
    std::string start_path;      // page path to load instead of the window's page
    std::string injected_script; // run at document end in host-served pages
    // Replaces the desktop's URL handler, so a test can observe a hand-off.
    std::function<result<void>(const std::string& url)> url_launcher;
    // A PEM certificate the web view's own loads accept for `trusted_host`
    // (a test server on the loopback address).
    std::string trusted_certificate;
    std::string trusted_host = "127.0.0.1";
    // Replaces the page's content security policy (a test page that talks
    // to a loopback server on a port of its own).
    std::string content_security_policy;
    // The identity-verification service of a build with that address, in
    // place of the compiled one (whose site the web view keeps cookies of).
    std::string identity_service_url;
    // The web engine's stand-in camera and microphone, so that media
    // requests can be answered on a machine without devices.
    bool mock_capture_devices = false;
    // A bridge token chosen by the test, so that its page can write calls
    // by hand; empty for a fresh random one.
    std::string bridge_token;
    // A front end packed by the test (a build with settings of its own) in
    // place of the one linked in; null for the linked one.
    const manifest::asset_table* assets = nullptr;
    // The window follows navigations to other origins as the engine would,
    // so that a test can show what such a page could still reach.
    bool foreign_pages = false;
    // How often the host considers giving freed memory back, in seconds;
    // 0 for the product's minute.
    unsigned memory_trim_seconds = 0;
};
void set_test_hooks(test_hooks hooks);
const test_hooks& current_test_hooks();

class builder {
public:
    builder& plugin(std::unique_ptr<vexlorin::plugin> p);
    builder& invoke_handler(command_fn dispatcher);
    builder& setup(setup_fn hook);

    // Initialises GTK and every plugin in registration order. Fails with the
    // toolkit's or the first failing plugin's text; later plugins are then
    // not initialised.
    result<std::unique_ptr<application>> build(manifest::app_context context);

private:
    std::vector<std::unique_ptr<vexlorin::plugin>> m_plugins;
    command_fn m_dispatcher;
    setup_fn m_setup;
};

// The last press of a mouse button in the web view, in root coordinates.
struct button_press {
    unsigned button = 0;
    double root_x = 0, root_y = 0;
    std::uint32_t time = 0;
};

class application {
public:
    ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    const manifest::app_context& context() const { return m_context; }

    // Runs the GTK main loop until the last window closes; then restarts the
    // program if a restart was requested. Returns the process exit status.
    int run();

    // Main thread only. nullptr when no window has that label.
    app_window* window(std::string_view label);
    // Applies `policy` to the web view of a window; false when no window has
    // that label. Main thread, once per window.
    bool set_web_view_policy(std::string_view label, const web_view_policy& policy);

    // Runs `fn` once on the main thread when the window's first page has
    // finished loading, or `latest_seconds` after this call, whichever comes
    // first; at once when no window has that label. Main thread, once.
    void when_first_page_loaded(std::string_view label, unsigned latest_seconds, std::function<void()> fn);

    // Adds a plugin after start-up (the setup hook registers the vault this way).
    result<void> register_plugin(std::unique_ptr<vexlorin::plugin> p);
    vexlorin::plugin* find_plugin(std::string_view name) const;
    // What the registered plugins add to the page's bridge object.
    std::vector<std::string> plugin_page_scripts() const;

    // Work off the main thread, on the host's asynchronous runtime.
    void spawn(std::function<void()> task);
    // Serving the asset table, on threads of its own that nothing else blocks.
    void spawn_asset_work(std::function<void()> task);
    // The updater's network work (checks, downloads, installs), on threads of
    // its own: a slow update server never holds the page's file calls.
    void spawn_update_work(std::function<void()> task);

    // Routes a call of the page: own commands to the dispatcher, "plugin:NAME|CMD"
    // to that plugin. Exactly one reply reaches the responder.
    void dispatch(invoke_request&& request, invoke_responder responder);

    // Host-to-page event, delivered to the listeners of the page when the
    // host served it. Any thread.
    void emit(std::string_view event, const nlohmann::json& payload);
    // The same for one window (emit_to); unknown labels reach nobody.
    void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload);

    // The secret that host-served pages' bridge sends with every call; pages
    // that the host did not serve never see it.
    const std::string& bridge_token() const { return m_bridge_token; }

    // Paths the user picked in open and save dialogs, for the rest of the
    // process: the dialog commands add to them, the file-system commands
    // admit them. Any thread.
    picked_paths& picked() { return m_picked; }
    const picked_paths& picked() const { return m_picked; }

    // Main thread: the last button press in the web view of `main`.
    const button_press& last_button_press() const { return m_last_press; }
    void note_button_press(const button_press& press) { m_last_press = press; }

    // Ends the main loop; the program's own executable is started again after it.
    void request_restart();
    // Main thread. Ends the program as the window manager's close request
    // does: the page runs its steps before the window closes (bounded); with
    // no window, the main loop ends at once. The termination signals
    // (SIGTERM, SIGINT, SIGHUP) arrive here while the main loop runs.
    void request_close();
    void set_restart_handler(std::function<void()> handler) { m_restart_handler = std::move(handler); }

private:
    friend class builder;
    application(manifest::app_context context, std::vector<std::unique_ptr<vexlorin::plugin>> plugins,
                command_fn dispatcher, setup_fn setup);
    void on_first_ready();

    manifest::app_context m_context;
    std::string m_bridge_token;
    button_press m_last_press;
    picked_paths m_picked;
    std::vector<std::unique_ptr<vexlorin::plugin>> m_plugins;
    command_fn m_dispatcher;
    setup_fn m_setup;
    task_pool m_pool;
    task_pool m_asset_pool;
    task_pool m_update_pool;
    std::unique_ptr<app_window> m_window;
    WebKitWebView* m_web_view = nullptr;
    bool m_restart = false;
    std::string m_executable; // resolved at start: after an update the running image's file is gone
    std::function<void()> m_restart_handler;
};

} // namespace vexlorin
