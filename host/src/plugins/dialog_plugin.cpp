/*
 * Runs the native save and open dialogs for the page and admits every picked path to the
 * application's pick list, which the file-system commands consult. Each command turns the call's
 * options into a file_choice that starts in the directory chosen at initialize. show hands the
 * choice to choose_files for the main window, and the answer comes back through the reply captured
 * in the callback. initialize must run before the commands so that m_start_dir is set.
 */
#include "plugins/builtin_plugins.hpp"

#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "framework/window.hpp"
#include "plugins/save_name.hpp"

#include <glib.h>

namespace vexlorin::plugins {
namespace {

// Malformed input is skipped, not refused: a non-array gives no filters, an entry without an
// extensions array is left out, its name defaults to empty, and non-string extensions are dropped.
std::vector<file_filter> filters_of(const nlohmann::json& filters) {
    std::vector<file_filter> out;
    if (!filters.is_array()) return out;
    for (const auto& f : filters) {
        const auto& extensions = arg(f, "extensions");
        if (!extensions.is_array()) continue;
        file_filter filter{string_arg(f, "name").value_or(""), {}};
        for (const auto& e : extensions) {
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        }
        out.push_back(std::move(filter));
    }
    return out;
}

void admit_pick(application& app, const std::string& path) {
    if (path.empty()) return;
    // Empty paths and those resolve_path does not accept are left out of the picks; the page still
    // receives them in the answer.
    if (auto resolved = resolve_path(path)) app.picked().add(*resolved);
}

// Answers with the chosen path (null when none), or every chosen path when
// several were asked for (null when cancelled).
void show(application& app, const file_choice& choice, invoke_responder reply) {
    choose_files(app.window("main"), choice,
                 [app = &app, multiple = choice.multiple,
                  reply = std::move(reply)](result<std::optional<std::vector<std::string>>> chosen) {
                     // A failed dialog is rejected with its failure; an empty optional means the
                     // user cancelled, and the answer is null.
                     if (!chosen) return reply.reject(chosen.failure());
                     if (!*chosen) return reply.resolve(nullptr);
                     for (const auto& path : **chosen) admit_pick(*app, path);
                     if (multiple) return reply.resolve(**chosen);
                     // A single-choice dialog that came back with no path answers null instead of
                     // an empty list.
                     if ((*chosen)->empty()) return reply.resolve(nullptr);
                     reply.resolve((*chosen)->front());
                 });
}

// Native dialogs. A file or folder the user picks is admitted for the
// file-system commands for the rest of the process.
class dialog_plugin final : public plugin {
public:
    dialog_plugin() {
        add_command("save", [this](invoke_request&& r, invoke_responder reply) {
            const auto& options = arg(r, "options");
            file_choice choice;
            choice.kind = file_choice_kind::save;
            choice.title = string_arg(options, "title").value_or("Save File");
            choice.start_dir = m_start_dir;
            // Only a bare file name is offered: a name chosen by someone else
            // must not preselect another directory.
            choice.suggested_name = save_file_name(string_arg(options, "defaultPath").value_or(""));
            choice.filters = filters_of(arg(options, "filters"));
            show(*r.app, choice, std::move(reply));
        });
        add_command("open", [this](invoke_request&& r, invoke_responder reply) {
            const auto& options = arg(r, "options");
            const bool directory = bool_arg(options, "directory");
            file_choice choice;
            choice.kind = directory ? file_choice_kind::open_folder : file_choice_kind::open;
            choice.multiple = bool_arg(options, "multiple");
            choice.title = string_arg(options, "title").value_or(directory ? "Select Folder" : "Open File");
            choice.start_dir = m_start_dir;
            if (!directory) choice.filters = filters_of(arg(options, "filters"));
            show(*r.app, choice, std::move(reply));
        });
    }
    std::string_view name() const override { return "dialog"; }
    result<void> initialize(application& app) override {
        auto vars = path_variables_for(app.context().config.identifier);
        std::error_code ec;
        // The download directory is used only if it exists as a directory, otherwise home; if both
        // fail, m_start_dir stays empty.
        if (!vars.download.empty() && std::filesystem::is_directory(vars.download, ec)) m_start_dir = vars.download;
        else if (const char* home = g_get_home_dir()) m_start_dir = home;
        return {};
    }

private:
    std::string m_start_dir;
};

} // namespace

std::unique_ptr<plugin> make_dialog() { return std::make_unique<dialog_plugin>(); }

} // namespace vexlorin::plugins
