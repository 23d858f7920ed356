#include "plugins/builtin_plugins.hpp"

#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "platform/glib_ptr.hpp"
#include "plugins/save_name.hpp"

#include <gtk/gtk.h>

#include <cctype>

namespace vexlorin::plugins {
namespace {

// "*.png" matching any case, since GTK 3 patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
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

void add_filters(GtkFileChooser* chooser, const nlohmann::json& filters) {
    if (!filters.is_array()) return;
    for (const auto& f : filters) {
        auto name = string_arg(f, "name");
        const auto& extensions = arg(f, "extensions");
        if (!extensions.is_array()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name ? name->c_str() : "");
        for (const auto& e : extensions) {
            if (!e.is_string()) continue;
            auto ext = e.get<std::string>();
            if (ext.starts_with('.')) ext.erase(0, 1);
            if (ext.empty()) continue;
            gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : any_case_pattern(ext).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
    }
}

struct dialog_call {
    application* app;
    invoke_responder reply;
    bool multiple = false;
};

std::string chosen_path(GFile* file) {
    g_char_ptr path(g_file_get_path(file));
    return path ? std::string(path.get()) : std::string();
}

void admit_pick(application& app, const std::string& path) {
    if (path.empty()) return;
    if (auto resolved = resolve_path(path)) app.picked().add(*resolved);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<dialog_call> call(static_cast<dialog_call*>(data));
    try {
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        if (response != GTK_RESPONSE_ACCEPT) {
            call->reply.resolve(nullptr);
        } else if (call->multiple) {
            nlohmann::json out = nlohmann::json::array();
            GSList* files = gtk_file_chooser_get_files(chooser);
            for (GSList* f = files; f; f = f->next) {
                auto path = chosen_path(G_FILE(f->data));
                if (path.empty()) continue;
                admit_pick(*call->app, path);
                out.push_back(path);
            }
            g_slist_free_full(files, g_object_unref);
            call->reply.resolve(out);
        } else {
            g_object_ptr<GFile> file(gtk_file_chooser_get_file(chooser));
            auto path = file ? chosen_path(file.get()) : std::string();
            if (path.empty()) {
                call->reply.resolve(nullptr);
            } else {
                admit_pick(*call->app, path);
                call->reply.resolve(path);
            }
        }
    } catch (const std::exception& e) {
        call->reply.reject(e.what());
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget* new_chooser(application& app, const char* title, GtkFileChooserAction action, const char* accept) {
    return gtk_file_chooser_dialog_new(title, app.window("main"), action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                       GTK_RESPONSE_ACCEPT, nullptr);
}

// Native dialogs. A file or folder the user picks is admitted for the
// file-system commands for the rest of the process.
class dialog_plugin final : public plugin {
public:
    dialog_plugin() {
        add_command("save", [this](invoke_request&& r, invoke_responder reply) {
            const auto& options = arg(r, "options");
            auto title = string_arg(options, "title").value_or("Save File");
            GtkWidget* dialog = new_chooser(*r.app, title.c_str(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            // Only a bare file name is offered: a name chosen by someone else
            // must not preselect another directory.
            if (!m_start_dir.empty()) gtk_file_chooser_set_current_folder(chooser, m_start_dir.c_str());
            if (auto name = save_file_name(string_arg(options, "defaultPath").value_or("")); !name.empty()) {
                gtk_file_chooser_set_current_name(chooser, name.c_str());
            }
            add_filters(chooser, arg(options, "filters"));
            show(dialog, new dialog_call{r.app, std::move(reply), false});
        });
        add_command("open", [this](invoke_request&& r, invoke_responder reply) {
            const auto& options = arg(r, "options");
            const bool directory = bool_arg(options, "directory");
            const bool multiple = bool_arg(options, "multiple");
            auto title = string_arg(options, "title").value_or(directory ? "Select Folder" : "Open File");
            GtkWidget* dialog =
                new_chooser(*r.app, title.c_str(),
                            directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_select_multiple(chooser, multiple);
            if (!m_start_dir.empty()) gtk_file_chooser_set_current_folder(chooser, m_start_dir.c_str());
            if (!directory) add_filters(chooser, arg(options, "filters"));
            show(dialog, new dialog_call{r.app, std::move(reply), multiple});
        });
    }
    std::string_view name() const override { return "dialog"; }
    result<void> initialize(application& app) override {
        auto vars = path_variables_for(app.context().config.identifier);
        std::error_code ec;
        if (!vars.download.empty() && std::filesystem::is_directory(vars.download, ec)) m_start_dir = vars.download;
        else if (const char* home = g_get_home_dir()) m_start_dir = home;
        return {};
    }

private:
    static void show(GtkWidget* dialog, dialog_call* call) {
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
        gtk_widget_show(dialog);
    }

    std::string m_start_dir;
};

} // namespace

std::unique_ptr<plugin> make_dialog() { return std::make_unique<dialog_plugin>(); }

} // namespace vexlorin::plugins
