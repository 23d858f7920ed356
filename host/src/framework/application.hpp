#pragma once
// The host's small web-view application framework: a builder that collects
// plugins, the own-command dispatcher and the setup hook; an application that
// owns the GTK main loop, the window `main` with its web view, the asset
// scheme and the IPC bridge.

#include "app_context.hpp"
#include "plugin.hpp"
#include "result.hpp"
#include "task_pool.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vexlorin {

class application;
using setup_fn = std::function<result<void>(application&)>;

// Switches that only the test executables set; the product never does.
struct test_hooks {
    bool console_to_stdout = false;
    std::string start_path;      // page path to load instead of the window's page
    std::string injected_script; // run at document end in host-served pages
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
    result<std::unique_ptr<application>> build(manifest::AppContext context);

private:
    std::vector<std::unique_ptr<vexlorin::plugin>> m_plugins;
    command_fn m_dispatcher;
    setup_fn m_setup;
};

class application {
public:
    ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    const manifest::AppContext& context() const { return m_context; }

    // Runs the GTK main loop until the last window closes; then restarts the
    // program if a restart was requested. Returns the process exit status.
    int run();

    // Main thread only. nullptr when no window or web view has that label.
    GtkWindow* window(std::string_view label) const;
    WebKitWebView* web_view(std::string_view label) const;

    // Adds a plugin after start-up (the setup hook registers the vault this way).
    result<void> register_plugin(std::unique_ptr<vexlorin::plugin> p);
    vexlorin::plugin* find_plugin(std::string_view name) const;

    // Work off the main thread, on the host's asynchronous runtime.
    void spawn(std::function<void()> task);

    // Routes a call of the page: own commands to the dispatcher, "plugin:NAME|CMD"
    // to that plugin. Exactly one reply reaches the responder.
    void dispatch(invoke_request&& request, invoke_responder responder);

    // Host-to-page event, delivered to every host-served page's listeners.
    void emit(std::string_view event, const nlohmann::json& payload);

    // Ends the main loop; the program's own executable is started again after it.
    void request_restart();
    void set_restart_handler(std::function<void()> handler) { m_restart_handler = std::move(handler); }

private:
    friend class builder;
    application(manifest::AppContext context, std::vector<std::unique_ptr<vexlorin::plugin>> plugins,
                command_fn dispatcher, setup_fn setup);
    void on_first_ready();

    manifest::AppContext m_context;
    std::vector<std::unique_ptr<vexlorin::plugin>> m_plugins;
    command_fn m_dispatcher;
    setup_fn m_setup;
    task_pool m_pool;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_web_view = nullptr;
    bool m_restart = false;
    std::string m_executable; // resolved at start: after an update the running image's file is gone
    std::function<void()> m_restart_handler;
};

} // namespace vexlorin
