/*
 * Carries app_window's plain requests, the file chooser and the URL opener over to GTK and GIO on
 * the main thread. Each app_window method acts directly on its GtkWindow, and sizes and positions
 * are scaled from GTK's logical units to physical pixels. choose_files and the default-handler
 * path of open_uri are asynchronous: each moves its callback into a heap record, and the GTK or
 * GIO reply handler takes that record back with a unique_ptr and frees it when it returns.
 * Programs that open_uri starts get the environment and signal mask the host was started with.
 */
#include "framework/window.hpp"

#include "framework/application.hpp"
#include "framework/main_window.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/start_environment.hpp"
#include "platform/task_pool.hpp"
#include "platform/termination_signals.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <set>
#include <string_view>

namespace vexlorin {
namespace {

// Whether `button` of the pointer is still down over the window.
bool button_held(GtkWindow* window, unsigned button) {
    // Each step of the chain may yield null (for example, a window not yet realized has no
    // GdkWindow), and every later step is skipped then, so the result is false.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gdk_window ? gdk_window_get_display(gdk_window) : nullptr;
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Only buttons 1 to 5 have a mask bit in GDK; any other number, including 0, counts as not
    // held.
    if (!pointer || button < 1 || button > 5) return false;
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
    // The button masks are consecutive bits, so button 3 tests GDK_BUTTON1_MASK << 2, which is
    // GDK_BUTTON3_MASK.
    return (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

// False when the window has no GdkWindow yet, whatever state is asked for.
bool in_state(GtkWindow* window, GdkWindowState state) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
    return g && (gdk_window_get_state(g) & state) != 0;
}

// "*.png" matching any case, since GTK 3 patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
    // Example: "Png" gives "*.[pP][nN][gG]", and "a*b" gives "*.[aA]\*[bB]"; digits and other
    // characters pass through unchanged.
    std::string out = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            out += '[';
            out += static_cast<char>(std::tolower(c));
            out += static_cast<char>(std::toupper(c));
            out += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<file_filter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (auto ext : f.extensions) {
            // ".png" and "png" give the same pattern; an extension that is only "." or empty adds
            // no pattern, though its filter is still added.
            if (ext.starts_with('.')) ext.erase(0, 1);
            if (ext.empty()) continue;
            // A lone "*" stays unescaped so that it matches every file, where any_case_pattern
            // would turn it into "*.\*".
            gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : any_case_pattern(ext).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
    }
}

// Heap record of one chooser dialog, passed as the signal data and owned from then on by
// on_chooser_response.
struct chooser_call {
    file_choice_done done;
    // Copied from choose_files, where it is always false for a save dialog; it selects
    // gtk_file_chooser_get_files over gtk_file_chooser_get_file.
    bool multiple = false;
};

std::string chosen_path(GFile* file) {
    // g_file_get_path gives null for a file without a local path; such files are then dropped by
    // the callers' emptiness checks.
    g_char_ptr path(g_file_get_path(file));
    return path ? std::string(path.get()) : std::string();
}

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
    // Takes ownership of the record so that it is freed when this handler returns, including after
    // an exception.
    std::unique_ptr<chooser_call> call(static_cast<chooser_call*>(data));
    try {
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        // Stays nullopt for every response except accept (cancel, closing the dialog), which the
        // callback reads as a cancellation; an accepted choice of only non-local files gives an
        // empty vector instead.
        std::optional<std::vector<std::string>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            chosen.emplace();
            if (call->multiple) {
                GSList* files = gtk_file_chooser_get_files(chooser);
                for (GSList* f = files; f; f = f->next) {
                    if (auto path = chosen_path(G_FILE(f->data)); !path.empty()) chosen->push_back(std::move(path));
                }
                // The list and every GFile in it belong to the caller, so both are released here.
                g_slist_free_full(files, g_object_unref);
            } else {
                g_object_ptr<GFile> file(gtk_file_chooser_get_file(chooser));
                if (auto path = file ? chosen_path(file.get()) : std::string(); !path.empty()) {
                    chosen->push_back(std::move(path));
                }
            }
        }
        call->done(std::move(chosen));
    } catch (const std::exception& e) {
        // A failure is reported through the same callback, so `done` runs whether or not reading
        // the selection throws.
        call->done(fail(e.what()));
    }
    // The dialog is destroyed only after `done` ran, so the chooser is still valid while the paths
    // are read.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Heap record for the asynchronous default-handler launch, owned by on_launched once the launch
// finishes.
struct launch_call {
    std::function<void(result<void>)> done;
};

void on_launched(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<launch_call> call(static_cast<launch_call*>(data));
    try {
        GError* raw = nullptr;
        // The GError is wrapped right after the finish call, so it is freed on the success path
        // and on the failure path alike.
        const bool ok = g_app_info_launch_default_for_uri_finish(res, &raw);
        g_error_ptr err(raw);
        if (ok) call->done({});
        else call->done(fail(error_text(err.get())));
    } catch (const std::exception& e) {
        call->done(fail(e.what()));
    }
}

// The program the desktop starts for a link gets the environment the host
// was started with: what the host set for itself (and its web engine) since,
// such as the allocator's and the script engine's settings or the updater's
// certificate locations, is not for it. The toolkit adds the display and
// the start-up notification as usual.
void use_start_environment(GAppLaunchContext* context) {
    // Names set from the start environment; every other variable in the context is removed
    // afterwards.
    std::set<std::string> kept;
    for (const auto& entry : start_environment()) {
        const auto equals = entry.find('=');
        // Entries without "=" or with an empty name ("=x") are skipped, and such names are not
        // kept either.
        if (equals == std::string::npos || equals == 0) continue;
        const std::string name = entry.substr(0, equals);
        g_app_launch_context_setenv(context, name.c_str(), entry.c_str() + equals + 1);
        kept.insert(name);
    }
    // The context's full list, which includes the variables the host process holds now; the list
    // is freed with g_strfreev.
    std::unique_ptr<char*, decltype(&g_strfreev)> now(g_app_launch_context_get_environment(context), g_strfreev);
    for (char** e = now.get(); e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string name(entry.substr(0, entry.find('=')));
        // Example: a variable the host added after it started is in `now` but not in `kept`, so it
        // is unset; a start variable the host changed since has already been set back above.
        if (!name.empty() && !kept.contains(name)) g_app_launch_context_unsetenv(context, name.c_str());
    }
}

} // namespace

// The remaining window methods forward directly to GTK on the stored window.
void app_window::set_decorated(bool decorated) { gtk_window_set_decorated(m_window, decorated); }

void app_window::minimize() { gtk_window_iconify(m_window); }

void app_window::toggle_maximize() {
    if (gtk_window_is_maximized(m_window)) gtk_window_unmaximize(m_window);
    else gtk_window_maximize(m_window);
}

void app_window::close_soon() {
    // The page closes after its own steps: the window manager's request is not
    // sent back to it.
    allow_window_close(m_window);
    // The extra reference keeps the GtkWindow alive until the posted task runs, even if the window
    // is destroyed in between; the task drops it after closing.
    g_object_ref(m_window);
    // Low priority lets higher-priority main-loop work already pending, such as a reply to the
    // page, run before the close.
    post_to_main(main_priority::low, [window = m_window] {
        gtk_window_close(window);
        g_object_unref(window);
    });
}

void app_window::request_close() { request_page_close(m_window, m_app); }

void app_window::start_dragging() {
    const auto& press = m_app.last_button_press();
    // A button of 0 means that no press was recorded. The held check matters because beginning a
    // move-drag with a released button would start a drag that no release ends.
    if (press.button != 0 && button_held(m_window, press.button)) {
        gtk_window_begin_move_drag(m_window, static_cast<gint>(press.button), static_cast<gint>(press.root_x),
                                   static_cast<gint>(press.root_y), press.time);
    }
}

bool app_window::is_maximized() const { return gtk_window_is_maximized(m_window); }
bool app_window::is_minimized() const { return in_state(m_window, GDK_WINDOW_STATE_ICONIFIED); }
bool app_window::is_fullscreen() const { return in_state(m_window, GDK_WINDOW_STATE_FULLSCREEN); }
bool app_window::is_decorated() const { return gtk_window_get_decorated(m_window); }
bool app_window::is_focused() const { return gtk_window_is_active(m_window); }
bool app_window::is_visible() const { return gtk_widget_is_visible(GTK_WIDGET(m_window)); }
bool app_window::is_resizable() const { return gtk_window_get_resizable(m_window); }

std::string app_window::title() const {
    const char* t = gtk_window_get_title(m_window);
    return t ? t : "";
}

int app_window::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(m_window)); }

// GTK reports logical pixels; multiplying by the scale gives physical ones, so 800 by 600 at scale
// 2 gives 1600 by 1200.
window_size app_window::inner_size() const {
    const int scale = scale_factor();
    int width = 0, height = 0;
    gtk_window_get_size(m_window, &width, &height);
    return {width * scale, height * scale};
}

// Scaled in the same way as inner_size, so that both use physical pixels.
window_position app_window::outer_position() const {
    const int scale = scale_factor();
    int x = 0, y = 0;
    gtk_window_get_position(m_window, &x, &y);
    return {x * scale, y * scale};
}

void choose_files(app_window* parent, const file_choice& choice, file_choice_done done) {
    // open_folder keeps the "_Open" label and changes only the action.
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (choice.kind == file_choice_kind::save) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    } else if (choice.kind == file_choice_kind::open_folder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    }
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(choice.title.c_str(), parent ? parent->m_window : nullptr, action, "_Cancel",
                                    GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // A save dialog never selects several files, whatever choice.multiple says.
    const bool multiple = choice.kind != file_choice_kind::save && choice.multiple;
    if (choice.kind == file_choice_kind::save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    } else {
        gtk_file_chooser_set_select_multiple(chooser, multiple);
    }
    if (!choice.start_dir.empty()) gtk_file_chooser_set_current_folder(chooser, choice.start_dir.c_str());
    if (choice.kind == file_choice_kind::save && !choice.suggested_name.empty()) {
        gtk_file_chooser_set_current_name(chooser, choice.suggested_name.c_str());
    }
    // Folder choosers get no filters, since extension patterns have no meaning for folders.
    if (choice.kind != file_choice_kind::open_folder) add_filters(chooser, choice.filters);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The callback moves into the heap record, where on_chooser_response takes it over;
    // choose_files itself returns before the user answers.
    auto* call = new chooser_call{std::move(done), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
    gtk_widget_show(dialog);
}

void open_uri(const std::string& url, std::function<void(result<void>)> done) {
    // When the tests set a URL launcher, it answers synchronously and no desktop program is
    // started.
    if (const auto& hook = current_test_hooks().url_launcher) {
        done(hook(url));
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    // The display's context adds display and start-up notification data; without a display, a
    // plain context is used.
    g_object_ptr<GAppLaunchContext> context(display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                                    : g_app_launch_context_new());
    use_start_environment(context.get());
    // The host holds the termination signals for itself and its web engine;
    // the desktop's launcher passes its own signal mask on, so a program
    // started from a desktop entry gets the one the host was started with
    // in its child set-up.
    const g_char_ptr scheme(g_uri_parse_scheme(url.c_str()));
    // A URL without a scheme gets no handler, so it goes to the asynchronous default launch below.
    g_object_ptr<GAppInfo> handler(scheme ? g_app_info_get_default_for_uri_scheme(scheme.get()) : nullptr);
    if (handler && G_IS_DESKTOP_APP_INFO(handler.get())) {
        // A one-element list built on the stack; the URL string outlives the synchronous call that
        // reads it, and the const_cast only satisfies GList's untyped data field.
        GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
        GError* raw = nullptr;
        // This launch is synchronous, so `done` runs before open_uri returns; the child set-up
        // runs in the new process before the program is executed.
        const bool ok = g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(handler.get()), &uris, context.get(), G_SPAWN_SEARCH_PATH,
            [](gpointer) { restore_start_signal_mask(); }, nullptr, nullptr, nullptr, &raw);
        g_error_ptr err(raw);
        if (ok) done({});
        else done(fail(error_text(err.get())));
        return;
    }
    // The other handlers are launched asynchronously, and on_launched frees the launch_call record
    // after calling `done`.
    g_app_info_launch_default_for_uri_async(url.c_str(), context.get(), nullptr, on_launched,
                                            new launch_call{std::move(done)});
}

} // namespace vexlorin
