#pragma once
// The application's windows as the plugins and the setup hook see them: plain
// values in and out, the toolkit behind. Main thread only.

#include "platform/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace vexlorin {

class application;

// In physical pixels.
struct window_size {
    int width = 0, height = 0;
};
struct window_position {
    int x = 0, y = 0;
};

// A filter of a file chooser: "Images" with "png" and "jpg". An extension
// matches in any case; "*" matches every file.
struct file_filter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class file_choice_kind { open, open_folder, save };

struct file_choice {
    file_choice_kind kind = file_choice_kind::open;
    std::string title;
    bool multiple = false;      // open, open_folder: several
    std::string start_dir;      // empty: the toolkit's choice
    std::string suggested_name; // save: a bare file name
    std::vector<file_filter> filters;
};

// The paths the user chose (local paths only; one at most unless `multiple`),
// or nothing when the dialog was cancelled.
using file_choice_done = std::function<void(result<std::optional<std::vector<std::string>>>)>;

// One window, valid while it lives. Handed out by application::window.
class app_window {
public:
    app_window(application& app, GtkWindow* window) : m_app(app), m_window(window) {}

    void set_decorated(bool decorated);
    void minimize();
    void toggle_maximize();
    // Closes the window after the work under way (a reply to the page)
    // has left; closing the last window ends the program.
    void close_soon();
    // Asks the page to run its steps before closing and to close the window
    // then, as the window manager's close request does; bounded.
    void request_close();
    // A move-drag with the button last pressed in the web view; nothing when
    // that button was released already.
    void start_dragging();

    bool is_maximized() const;
    bool is_minimized() const;
    bool is_fullscreen() const;
    bool is_decorated() const;
    bool is_focused() const;
    bool is_visible() const;
    bool is_resizable() const;
    std::string title() const;
    int scale_factor() const;
    window_size inner_size() const;
    window_position outer_position() const;

private:
    friend void choose_files(app_window* parent, const file_choice& choice, file_choice_done done);

    application& m_app;
    GtkWindow* m_window;
};

// A modal file chooser over `parent` (none: a window of its own); `done`
// runs on the main thread once the user answered.
void choose_files(app_window* parent, const file_choice& choice, file_choice_done done);

// Hands a URL to the desktop's handler for its scheme (or to the tests'
// stand-in); `done` runs on the main thread with the handler's failure.
void open_uri(const std::string& url, std::function<void(result<void>)> done);

} // namespace vexlorin
