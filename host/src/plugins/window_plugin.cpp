#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "framework/main_window.hpp"
#include "plugins/core_plugins.hpp"

#include <gtk/gtk.h>

namespace vexlorin::plugins {
namespace {

using window_fn = std::function<void(application&, GtkWindow*, invoke_request&, const invoke_responder&)>;

// Whether `button` of the pointer is still down over the window.
bool button_held(GtkWindow* window, unsigned button) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gdk_window ? gdk_window_get_display(gdk_window) : nullptr;
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer || button < 1 || button > 5) return false;
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
    return (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

// Controls of the window for the page's own title bar.
class window_plugin final : public plugin {
public:
    window_plugin() {
        on("set_decorations", [](application&, GtkWindow* w, invoke_request& r, const invoke_responder& reply) {
            const auto& value = arg(r, "value");
            if (!value.is_boolean()) return reply.reject("missing value");
            gtk_window_set_decorated(w, value.get<bool>());
            reply.resolve(nullptr);
        });
        on("minimize", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            gtk_window_iconify(w);
            reply.resolve(nullptr);
        });
        auto toggle = [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
            else gtk_window_maximize(w);
            reply.resolve(nullptr);
        };
        on("toggle_maximize", toggle);
        on("internal_toggle_maximize", toggle);
        on("close", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            reply.resolve(nullptr);
            // The page asks after its steps before closing: nothing to ask it again.
            allow_window_close(w);
            // After the reply has left: closing ends the program.
            g_object_ref(w);
            g_idle_add_full(
                G_PRIORITY_LOW,
                [](gpointer data) -> gboolean {
                    auto* window = GTK_WINDOW(data);
                    gtk_window_close(window);
                    return G_SOURCE_REMOVE;
                },
                w, g_object_unref);
        });
        on("start_dragging", [](application& app, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            // A move-drag follows the button that is down; when it was
            // released before the call arrived there is nothing to drag.
            const auto& press = app.last_button_press();
            if (press.button != 0 && button_held(w, press.button)) {
                gtk_window_begin_move_drag(w, static_cast<gint>(press.button), static_cast<gint>(press.root_x),
                                           static_cast<gint>(press.root_y), press.time);
            }
            reply.resolve(nullptr);
        });
        on("is_maximized", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            reply.resolve(static_cast<bool>(gtk_window_is_maximized(w)));
        });
        on("is_minimized", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
            reply.resolve(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0);
        });
        on("is_fullscreen", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
            reply.resolve(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
        });
        on("is_decorated", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            reply.resolve(static_cast<bool>(gtk_window_get_decorated(w)));
        });
        on("is_focused", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            reply.resolve(static_cast<bool>(gtk_window_is_active(w)));
        });
        on("is_visible", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            reply.resolve(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(w))));
        });
        on("is_resizable", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            reply.resolve(static_cast<bool>(gtk_window_get_resizable(w)));
        });
        on("title", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            const char* t = gtk_window_get_title(w);
            reply.resolve(t ? t : "");
        });
        on("scale_factor", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            reply.resolve(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
        });
        on("inner_size", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
            int width = 0, height = 0;
            gtk_window_get_size(w, &width, &height);
            reply.resolve({{"width", width * scale}, {"height", height * scale}});
        });
        on("outer_position", [](application&, GtkWindow* w, invoke_request&, const invoke_responder& reply) {
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
            int x = 0, y = 0;
            gtk_window_get_position(w, &x, &y);
            reply.resolve({{"x", x * scale}, {"y", y * scale}});
        });
    }
    std::string_view name() const override { return "window"; }

private:
    void on(std::string name, window_fn fn) {
        add_command(std::move(name), [fn = std::move(fn)](invoke_request&& r, invoke_responder reply) {
            const std::string label = string_arg(r.args, "label").value_or(r.window_label);
            GtkWindow* w = r.app->window(label);
            if (!w) return reply.reject("window not found: " + label);
            fn(*r.app, w, r, reply);
        });
    }
};

} // namespace

std::unique_ptr<plugin> make_window() { return std::make_unique<window_plugin>(); }

} // namespace vexlorin::plugins
