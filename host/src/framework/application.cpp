/*
 * Builds and runs the host application. The builder collects plugins, a command dispatcher and a
 * setup hook, and build initialises GTK before handing each plugin to the new application. run
 * posts on_first_ready to the main loop; that step creates the main window and web view and then
 * runs the setup hook. Page calls go through dispatch to route_call, and host events reach the
 * page through emit_to as a script evaluated on the main thread. When the loop ends after
 * request_restart, run either calls the restart handler or re-executes the program's own
 * executable.
 */
#include "framework/application.hpp"

#include "framework/binary.hpp"
#include "framework/bridge.hpp"
#include "framework/dispatch.hpp"
#include "framework/main_window.hpp"
#include "platform/start_environment.hpp"
#include "platform/termination_signals.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace vexlorin {
namespace {

// Process-wide hooks read through current_test_hooks; the bridge token is taken from them once, in
// the application's constructor, so they must be set before build.
test_hooks g_test_hooks;

// Encodes text as a quoted, escaped JSON string literal, which the scripts built in emit_to embed
// as JavaScript string arguments.
std::string json_string_literal(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

} // namespace

void set_test_hooks(test_hooks hooks) { g_test_hooks = std::move(hooks); }
const test_hooks& current_test_hooks() { return g_test_hooks; }

builder& builder::plugin(std::unique_ptr<vexlorin::plugin> p) {
    m_plugins.push_back(std::move(p));
    return *this;
}

builder& builder::invoke_handler(command_fn dispatcher) {
    m_dispatcher = std::move(dispatcher);
    return *this;
}

builder& builder::setup(setup_fn hook) {
    m_setup = std::move(hook);
    return *this;
}

// Fails before any application exists when GTK cannot open a display; the message names DISPLAY
// only when it is set and non-empty.
result<std::unique_ptr<application>> builder::build(manifest::app_context context) {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return fail(std::string("failed to initialise GTK: cannot open display") +
                    (display && *display ? std::string(" ") + display : std::string()));
    }
    // The application starts with no plugins; each one goes through register_plugin so duplicate
    // names and initialisation failures are caught, and on the first failure the returned error
    // destroys the application.
    std::unique_ptr<application> app(
        new application(std::move(context), {}, std::move(m_dispatcher), std::move(m_setup)));
    for (auto& p : m_plugins) {
        // The name is copied before the move, because the error text needs it after p is empty.
        const std::string name(p->name());
        auto added = app->register_plugin(std::move(p));
        if (!added) return fail("failed to initialise plugin `" + name + "`: " + added.message());
    }
    // Every entry has been moved out by now; clearing drops the null pointers left behind.
    m_plugins.clear();
    return app;
}

application::application(manifest::app_context context, std::vector<std::unique_ptr<vexlorin::plugin>> plugins,
                         command_fn dispatcher, setup_fn setup)
    : m_context(std::move(context)),
      m_bridge_token(g_test_hooks.bridge_token.empty() ? new_bridge_token() : g_test_hooks.bridge_token),
      m_plugins(std::move(plugins)), m_dispatcher(std::move(dispatcher)), m_setup(std::move(setup)), m_pool(4),
      m_asset_pool(2), m_update_pool(2) {
    std::error_code ec;
    // Resolved now, while the file exists; on failure m_executable stays empty and run refuses to
    // restart.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) m_executable = exe.string();
}

application::~application() = default;

result<void> application::register_plugin(std::unique_ptr<vexlorin::plugin> p) {
    // Names are unique: a second plugin with a registered name is refused before it is
    // initialised. A plugin whose initialize fails is not kept, and its error is returned as it
    // is.
    if (find_plugin(p->name())) return fail("plugin `" + std::string(p->name()) + "` is already registered");
    if (auto r = p->initialize(*this); !r) return r;
    m_plugins.push_back(std::move(p));
    return {};
}

vexlorin::plugin* application::find_plugin(std::string_view name) const {
    for (const auto& p : m_plugins) {
        if (p->name() == name) return p.get();
    }
    return nullptr;
}

// Kept in registration order; plugins whose script is empty are left out.
std::vector<std::string> application::plugin_page_scripts() const {
    std::vector<std::string> out;
    for (const auto& p : m_plugins) {
        if (auto s = p->page_script(); !s.empty()) out.push_back(std::move(s));
    }
    return out;
}

// Only one window exists, known by the configured label; this is also null before the window is
// created and after it closed.
app_window* application::window(std::string_view label) {
    return label == m_context.config.window.label ? m_window.get() : nullptr;
}

bool application::set_web_view_policy(std::string_view label, const web_view_policy& policy) {
    if (label != m_context.config.window.label || !m_window || !m_web_view) return false;
    apply_web_view_policy(m_web_view, policy);
    return true;
}

namespace {

// Heap state shared by the load-changed handler and the timeout of one wait; whichever fires first
// frees it. view is a GObject weak pointer, cleared if the web view dies first, so teardown never
// touches a freed view.
struct first_load_wait {
    std::function<void()> fn;
    WebKitWebView* view = nullptr;
    gulong handler = 0;
    guint timer = 0;
};

// Main thread only: both triggers run there.
void finish_first_load_wait(first_load_wait* w) {
    // The other trigger is disconnected or removed before the delete, so it can never fire on the
    // freed wait.
    if (w->view && w->handler) g_signal_handler_disconnect(w->view, w->handler);
    if (w->view) g_object_remove_weak_pointer(G_OBJECT(w->view), reinterpret_cast<gpointer*>(&w->view));
    if (w->timer) g_source_remove(w->timer);
    // fn is moved out so it survives the delete and runs only after all teardown is done.
    auto fn = std::move(w->fn);
    delete w;
    fn();
}

} // namespace

void application::when_first_page_loaded(std::string_view label, unsigned latest_seconds, std::function<void()> fn) {
    // With no matching window or no web view yet, fn runs synchronously inside this call.
    if (label != m_context.config.window.label || !m_web_view) {
        fn();
        return;
    }
    auto* w = new first_load_wait{std::move(fn), m_web_view};
    g_object_add_weak_pointer(G_OBJECT(w->view), reinterpret_cast<gpointer*>(&w->view));
    w->handler =
        g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             // Only the finished event ends the wait; earlier load events are
                             // ignored.
                             if (event == WEBKIT_LOAD_FINISHED)
                                 finish_first_load_wait(static_cast<first_load_wait*>(data));
                         }),
                         w);
    w->timer = g_timeout_add_seconds(
        latest_seconds,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<first_load_wait*>(data);
            w->timer = 0; // removed by returning G_SOURCE_REMOVE
            finish_first_load_wait(w);
            return G_SOURCE_REMOVE;
        },
        w);
}

void application::spawn(std::function<void()> task) { m_pool.spawn(std::move(task)); }

void application::spawn_asset_work(std::function<void()> task) { m_asset_pool.spawn(std::move(task)); }

void application::spawn_update_work(std::function<void()> task) { m_update_pool.spawn(std::move(task)); }

// request.app is set before routing; routes refer to this application's capabilities, plugins and
// dispatcher, so the application must outlive the call.
void application::dispatch(invoke_request&& request, invoke_responder responder) {
    request.app = this;
    call_routes routes;
    routes.capabilities = &m_context.capabilities;
    routes.find_plugin = [this](std::string_view name) { return find_plugin(name); };
    routes.own_commands = &m_dispatcher;
    route_call(routes, std::move(request), std::move(responder));
}

void application::emit(std::string_view event, const nlohmann::json& payload) {
    emit_to(m_context.config.window.label, event, payload);
}

void application::emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) {
    if (window_label != m_context.config.window.label) return;
    // Binary values are first rewritten to their {"$bytes"} form, and invalid UTF-8 is replaced
    // instead of throwing. The JSON text is then quoted again, so the page receives the event name
    // and the payload text as two string arguments.
    const std::string text = (holds_binary(payload) ? binary_as_base64(payload) : payload)
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string script = "window.__HOST_BRIDGE__ && window.__HOST_BRIDGE__.__deliverEvent(" +
                         json_string_literal(event) + ", " + json_string_literal(text) + ");";
    // The origin check runs at delivery time on the main thread, so an event queued while a host
    // page was shown is dropped if the view has since navigated elsewhere.
    run_on_main([this, script = std::move(script)] {
        if (!m_web_view) return;
        // Events are for the host's own pages only.
        const char* uri = webkit_web_view_get_uri(m_web_view);
        if (!uri || !is_host_served(uri)) return;
        webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    });
}

// Only sets the flag and quits the loop; the restart itself happens in run after gtk_main returns.
void application::request_restart() {
    m_restart = true;
    run_on_main([] { gtk_main_quit(); });
}

void application::on_first_ready() {
    // The close callback drops the window and web view before quitting, so later emit and window
    // calls see null.
    auto created = create_main_window(*this, [this] {
        m_window.reset();
        m_web_view = nullptr;
        gtk_main_quit();
    });
    if (created.window) m_window = std::make_unique<app_window>(*this, created.window);
    m_web_view = created.web_view;
    // A failing setup hook ends the process with status 101 through _Exit, which runs no
    // destructors and does not flush; stderr is flushed by hand first.
    if (m_setup) {
        auto r = m_setup(*this);
        if (!r) {
            std::fprintf(stderr, "Failed to setup app: %s\n", r.message().c_str());
            std::fflush(stderr);
            std::_Exit(101);
        }
    }
}

void application::request_close() {
    if (m_window) m_window->request_close();
    else gtk_main_quit();
}

int application::run() {
    // Posted rather than called, so the window is created once the main loop is running.
    post_to_main(main_priority::high_idle, [this] { on_first_ready(); });
    // A shutdown or logout of the desktop, kill, Ctrl+C in a terminal, the
    // terminal closing: the same steps as the close button, so that a session
    // that cannot be restored is ended on the homeserver first.
    auto* signals = process_termination_signals();
    // Termination signals are handled only while gtk_main runs; with no signal source they are not
    // watched at all.
    if (signals) signals->watch([this] { request_close(); });
    gtk_main();
    if (signals) signals->unwatch();
    if (m_restart) {
        // A restart handler, when set, replaces the re-exec, and run then returns 0.
        if (m_restart_handler) {
            m_restart_handler();
        } else {
            // Flushes every stdio stream, since execve replaces the process without flushing them.
            std::fflush(nullptr);
            if (m_executable.empty()) {
                std::fprintf(stderr, "restart failed: the program's executable is unknown\n");
                return 1;
            }
            // The program starts again as it was first started, not with the
            // settings this process made for itself.
            char* args[] = {m_executable.data(), nullptr};
            auto entries = start_environment();
            auto environment = environment_array(entries);
            // The signal mask survives execve, so the mask saved at start is restored before the
            // process is replaced.
            restore_start_signal_mask();
            execve(m_executable.c_str(), args, environment.data());
            // execve returns only when it failed.
            std::perror("restart failed");
            return 1;
        }
    }
    return 0;
}

} // namespace vexlorin
