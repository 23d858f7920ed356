/*
 * Registers window commands for the page's own title bar. Every command first finds its window:
 * the label argument if string_arg yields one, otherwise the label of the calling window. It
 * rejects when no window has that label. Actions answer null, and queries answer a boolean, the
 * title, the scale factor, or the size and position as objects.
 */
#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "framework/window.hpp"
#include "plugins/core_plugins.hpp"

#include <utility>

namespace vexlorin::plugins {
namespace {

using window_fn = std::function<void(app_window&, invoke_request&, const invoke_responder&)>;

// Controls of the window for the page's own title bar.
class window_plugin final : public plugin {
public:
    window_plugin() {
        on("set_decorations", [](app_window& w, invoke_request& r, const invoke_responder& reply) {
            const auto& value = arg(r, "value");
            // Only a JSON boolean is accepted. A missing value, or "true" written as a string, is
            // rejected.
            if (!value.is_boolean()) return reply.reject("missing value");
            w.set_decorated(value.get<bool>());
            reply.resolve(nullptr);
        });
        on("minimize", [](app_window& w, invoke_request&, const invoke_responder& reply) {
            w.minimize();
            reply.resolve(nullptr);
        });
        auto toggle = [](app_window& w, invoke_request&, const invoke_responder& reply) {
            w.toggle_maximize();
            reply.resolve(nullptr);
        };
        on("toggle_maximize", toggle);
        // The same handler is registered under a second command name.
        on("internal_toggle_maximize", toggle);
        on("close", [](app_window& w, invoke_request&, const invoke_responder& reply) {
            reply.resolve(nullptr);
            // After the reply has left: closing ends the program.
            w.close_soon();
        });
        on("start_dragging", [](app_window& w, invoke_request&, const invoke_responder& reply) {
            // A move-drag follows the button that is down; when it was
            // released before the call arrived there is nothing to drag.
            w.start_dragging();
            reply.resolve(nullptr);
        });
        // Each pair maps a command name to a const getter on app_window that returns bool. The
        // loop below turns every pair into one command.
        const std::pair<const char*, bool (app_window::*)() const> flags[] = {
            {"is_maximized", &app_window::is_maximized},   {"is_minimized", &app_window::is_minimized},
            {"is_fullscreen", &app_window::is_fullscreen}, {"is_decorated", &app_window::is_decorated},
            {"is_focused", &app_window::is_focused},       {"is_visible", &app_window::is_visible},
            {"is_resizable", &app_window::is_resizable},
        };
        for (const auto& [name, flag] : flags) {
            on(name,
               [flag](app_window& w, invoke_request&, const invoke_responder& reply) { reply.resolve((w.*flag)()); });
        }
        on("title", [](app_window& w, invoke_request&, const invoke_responder& reply) { reply.resolve(w.title()); });
        on("scale_factor",
           [](app_window& w, invoke_request&, const invoke_responder& reply) { reply.resolve(w.scale_factor()); });
        on("inner_size", [](app_window& w, invoke_request&, const invoke_responder& reply) {
            const auto size = w.inner_size();
            // Answers an object such as {"width": 800, "height": 600}.
            reply.resolve({{"width", size.width}, {"height", size.height}});
        });
        on("outer_position", [](app_window& w, invoke_request&, const invoke_responder& reply) {
            const auto position = w.outer_position();
            reply.resolve({{"x", position.x}, {"y", position.y}});
        });
    }
    std::string_view name() const override { return "window"; }

private:
    void on(std::string name, window_fn fn) {
        add_command(std::move(name), [fn = std::move(fn)](invoke_request&& r, invoke_responder reply) {
            // A label argument picks another window by name. Without one, the command acts on the
            // window that sent it.
            const std::string label = string_arg(r.args, "label").value_or(r.window_label);
            app_window* w = r.app->window(label);
            if (!w) return reply.reject("window not found: " + label);
            // The handler receives the reply by reference and must answer it itself.
            fn(*w, r, reply);
        });
    }
};

} // namespace

std::unique_ptr<plugin> make_window() { return std::make_unique<window_plugin>(); }

} // namespace vexlorin::plugins
