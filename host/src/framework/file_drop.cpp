#include "framework/file_drop.hpp"

#include "framework/application.hpp"
#include "framework/scheme_response.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/task_pool.hpp"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vexlorin {
namespace {

constexpr std::string_view k_prefix = "/__dropped/";
constexpr std::size_t k_chosen_limit = 256;
// The first bytes of a file, from which (with its name) its type is guessed.
constexpr std::size_t k_sniff_length = 4096;

struct chosen_files {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const opened_file>, std::less<>> by_handle;
    std::deque<std::string> order; // oldest first
};
chosen_files& chosen() {
    static chosen_files files;
    return files;
}

struct dropped_file {
    std::shared_ptr<const opened_file> file;
    std::string name;
    std::string type;
    std::uint64_t size = 0;
};

// The files of the latest drop by their one-time names; main thread only.
std::map<std::string, dropped_file>& readable() {
    static std::map<std::string, dropped_file> files;
    return files;
}

// Drops are numbered as they come (main thread): a drop whose files were
// opened after those of a later one is not shown any more.
std::uint64_t g_drops_begun = 0;
std::uint64_t g_drop_shown = 0;

// What the drag under the pointer offers, as the engine asks for it while the
// pointer moves; taken at the drop.
struct drag_offer {
    application* app = nullptr;
    GdkDragContext* context = nullptr;
    std::vector<std::string> paths;
};

// The local paths of a drag; nothing on disk is looked at here (main thread).
std::vector<std::string> local_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** u = uris; *u; ++u) {
        g_char_ptr path(g_filename_from_uri(*u, nullptr, nullptr));
        if (path) paths.emplace_back(path.get());
    }
    g_strfreev(uris);
    return paths;
}

// The MIME type guessed from a file's name and first bytes; empty when none.
std::string guess_type(const std::string& name, const opened_file& file) {
    std::array<guchar, k_sniff_length> head{};
    ssize_t n = 0;
    do {
        n = ::pread(file.fd(), head.data(), head.size(), 0);
    } while (n < 0 && errno == EINTR);
    g_char_ptr content_type(
        g_content_type_guess(name.c_str(), n > 0 ? head.data() : nullptr, n > 0 ? static_cast<gsize>(n) : 0, nullptr));
    if (!content_type) return {};
    g_char_ptr mime(g_content_type_get_mime_type(content_type.get()));
    return mime ? mime.get() : "";
}

// Opens the dropped paths that are regular files (worker thread).
std::vector<dropped_file> open_dropped(const std::vector<std::string>& paths) {
    std::vector<dropped_file> files;
    for (const auto& path : paths) {
        auto file = opened_file::open_regular(path);
        if (!file) continue;
        auto size = (*file)->size();
        if (!size) continue;
        g_char_ptr base(g_path_get_basename(path.c_str()));
        dropped_file entry{*file, base.get(), "", *size};
        entry.type = guess_type(entry.name, **file);
        files.push_back(std::move(entry));
    }
    return files;
}

// Makes the opened files of drop `number` readable and tells the page (main thread).
void show_drop(application& app, std::uint64_t number, gint x, gint y, std::vector<dropped_file> files) {
    if (number < g_drop_shown || files.empty()) return;
    g_drop_shown = number;
    auto& names = readable();
    names.clear();
    nlohmann::json list = nlohmann::json::array();
    for (auto& entry : files) {
        g_char_ptr token(g_uuid_string_random());
        const std::string url = std::string(k_prefix) + token.get();
        list.push_back({{"url", url},
                        {"name", entry.name},
                        {"type", entry.type},
                        {"size", entry.size},
                        {"upload", remember_chosen_file(entry.file)}});
        names.emplace(url, std::move(entry));
    }
    app.emit("file-drop", {{"x", x}, {"y", y}, {"files", std::move(list)}});
}

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer user_data) {
    auto& offer = *static_cast<drag_offer*>(user_data);
    // Only drags from other programs: a drag that started in this window
    // carries what the page itself wrote, and a file name there is no grant.
    if (gtk_drag_get_source_widget(context)) return;
    g_char_ptr target(gdk_atom_name(gtk_selection_data_get_target(data)));
    if (!target || std::string_view(target.get()) != "text/uri-list") return;
    offer.context = context;
    offer.paths = local_paths(data);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer user_data) {
    try {
        auto& offer = *static_cast<drag_offer*>(user_data);
        if (offer.context != context || offer.paths.empty()) return FALSE;
        auto paths = std::move(offer.paths);
        offer.context = nullptr;
        offer.paths.clear();
        // Opening may wait on the disk (a slow or network file system): not
        // on the main thread.
        application& app = *offer.app;
        const std::uint64_t number = ++g_drops_begun;
        app.spawn([&app, number, x, y, paths = std::move(paths)] {
            auto files = open_dropped(paths);
            post_to_main(main_priority::normal, [&app, number, x, y, files = std::move(files)]() mutable {
                show_drop(app, number, x, y, std::move(files));
            });
        });
    } catch (...) {
    }
    // The engine goes on with its own drop (the page's drop events).
    return FALSE;
}

} // namespace

void install_file_drop(WebKitWebView* view, application& app) {
    auto* offer = new drag_offer{&app, nullptr, {}};
    g_object_set_data_full(G_OBJECT(view), "vexlorin-drag-offer", offer,
                           [](gpointer p) { delete static_cast<drag_offer*>(p); });
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), offer);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), offer);
}

bool is_dropped_file_path(std::string_view path) { return path.substr(0, k_prefix.size()) == k_prefix; }

std::string remember_chosen_file(std::shared_ptr<const opened_file> file) {
    g_char_ptr token(g_uuid_string_random());
    std::string handle = token.get();
    auto& files = chosen();
    std::lock_guard lock(files.mutex);
    files.by_handle.emplace(handle, std::move(file));
    files.order.push_back(handle);
    while (files.order.size() > k_chosen_limit) {
        files.by_handle.erase(files.order.front());
        files.order.pop_front();
    }
    return handle;
}

std::shared_ptr<const opened_file> chosen_file(std::string_view handle) {
    auto& files = chosen();
    std::lock_guard lock(files.mutex);
    auto it = files.by_handle.find(handle);
    return it == files.by_handle.end() ? nullptr : it->second;
}

void serve_dropped_file(WebKitURISchemeRequest* request, std::string_view path) {
    auto& files = readable();
    auto it = files.find(std::string(path));
    // A descriptor of its own for the engine's stream, at the file's start;
    // sendings read theirs by position.
    const int fd = it != files.end() ? ::fcntl(it->second.file->fd(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        if (fd >= 0) ::close(fd);
        const std::string_view text = "not found";
        finish_scheme_request(request, 404, {{"Content-Type", "text/plain; charset=utf-8"}},
                              std::vector<std::uint8_t>(text.begin(), text.end()));
        return;
    }
    g_object_ptr<GInputStream> in(g_unix_input_stream_new(fd, TRUE));
    const auto size = static_cast<gint64>(it->second.size);
    // Read once: the name is spent.
    files.erase(it);
    g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(in.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace vexlorin
