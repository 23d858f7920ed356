#include "framework/file_drop.hpp"

#include "framework/application.hpp"
#include "framework/scheme_response.hpp"
#include "platform/chosen_files.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/opened_file.hpp"
#include "platform/opened_file_stream.hpp"
#include "platform/task_pool.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vexlorin {
namespace {

constexpr std::string_view k_prefix = "/__dropped/";
// The first bytes of a file, from which (with its name) its type is guessed.
constexpr std::size_t k_sniff_length = 4096;

struct dropped_file {
    std::shared_ptr<const opened_file> file;
    std::string name;
    std::string type;
    std::uint64_t size = 0;
};

// A dropped file that the page may read once: its handle and length.
struct readable_file {
    std::string handle;
    std::uint64_t size = 0;
};

// The files of the latest drop by their one-time names; main thread only.
std::map<std::string, readable_file>& readable() {
    static std::map<std::string, readable_file> files;
    return files;
}

// A dropped path that was not taken, and why ("limit" or "unreadable").
struct refused_file {
    std::string name;
    std::string reason;
};

struct opened_drop {
    std::vector<dropped_file> files;
    std::vector<refused_file> refused;
};

// Drops are numbered as they come (main thread): a drop whose files were
// opened after those of a later one, or that began before a new page loaded,
// is not shown any more.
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

// The room a drop has: in the registry, and among the descriptors the
// program may open (a limit that cannot be read leaves none).
drop_room room_for_drop() {
    drop_room room;
    room.registry = chosen_files::shared().room();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        room.descriptor_limit = 0;
        return room;
    }
    std::error_code failed;
    for (std::filesystem::directory_iterator it("/proc/self/fd", failed), end; !failed && it != end;
         it.increment(failed))
        ++room.descriptors_open;
    if (failed) room.descriptor_limit = 0;
    else if (limit.rlim_cur != RLIM_INFINITY) room.descriptor_limit = limit.rlim_cur;
    return room;
}

std::string base_name(const std::string& path) {
    g_char_ptr base(g_path_get_basename(path.c_str()));
    return base.get();
}

// Opens the dropped paths that are regular files, as many as may be held
// (worker thread).
opened_drop open_dropped(const std::vector<std::string>& paths) {
    std::vector<std::shared_ptr<const opened_file>> opened(paths.size());
    const auto fates = plan_drop(paths.size(), room_for_drop(), [&](std::size_t i) {
        auto file = opened_file::open_regular(paths[i]);
        if (!file)
            return file.code() == error_code::limit_reached ? open_outcome::out_of_descriptors
                                                            : open_outcome::unreadable;
        opened[i] = *file;
        return open_outcome::opened;
    });
    opened_drop drop;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (fates[i] != drop_fate::taken) {
            drop.refused.push_back({base_name(paths[i]), std::string(drop_refusal_name(fates[i]))});
            continue;
        }
        // The size the page is told and checks the upload limit by; the
        // sendings and the one-time read go by it too.
        dropped_file entry{opened[i], base_name(paths[i]), "", opened[i]->size_when_opened()};
        entry.type = guess_type(entry.name, *opened[i]);
        drop.files.push_back(std::move(entry));
    }
    return drop;
}

// Offers the opened files of drop `number`, makes them readable once and
// tells the page (main thread).
void show_drop(application& app, std::uint64_t number, gint x, gint y, opened_drop drop) {
    if (number < g_drop_shown || (drop.files.empty() && drop.refused.empty())) return;
    g_drop_shown = number;
    auto& registry = chosen_files::shared();
    registry.let_go_offered();
    std::vector<std::shared_ptr<const opened_file>> opened;
    for (const auto& entry : drop.files) opened.push_back(entry.file);
    const auto handles = registry.offer(std::move(opened));
    auto& names = readable();
    names.clear();
    nlohmann::json list = nlohmann::json::array();
    nlohmann::json refused = nlohmann::json::array();
    for (std::size_t i = 0; i < drop.files.size(); ++i) {
        const auto& entry = drop.files[i];
        // Kept by the page since this drop was counted: no room left for it.
        if (i >= handles.size()) {
            refused.push_back({{"name", entry.name}, {"reason", "limit"}});
            continue;
        }
        g_char_ptr token(g_uuid_string_random());
        const std::string url = std::string(k_prefix) + token.get();
        list.push_back(
            {{"url", url}, {"name", entry.name}, {"type", entry.type}, {"size", entry.size}, {"upload", handles[i]}});
        names.emplace(url, readable_file{handles[i], entry.size});
    }
    // Only the registry holds them now.
    drop.files.clear();
    for (auto& entry : drop.refused) refused.push_back({{"name", std::move(entry.name)}, {"reason", entry.reason}});
    app.emit("file-drop", {{"x", x}, {"y", y}, {"files", std::move(list)}, {"refused", std::move(refused)}});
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
        // The previous drop's files that the page did not take close before
        // this one's are opened.
        chosen_files::shared().let_go_offered();
        readable().clear();
        app.spawn([&app, number, x, y, paths = std::move(paths)] {
            auto drop = open_dropped(paths);
            post_to_main(main_priority::normal, [&app, number, x, y, drop = std::move(drop)]() mutable {
                show_drop(app, number, x, y, std::move(drop));
            });
        });
    } catch (...) {
    }
    // The engine goes on with its own drop (the page's drop events).
    return FALSE;
}

// A new page in the window: the files, one-time names and drops under way
// were the page's before it, which is gone, and held them however it ended.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    g_drop_shown = g_drops_begun + 1;
    readable().clear();
    chosen_files::shared().release_all();
}

} // namespace

void install_file_drop(WebKitWebView* view, application& app) {
    auto* offer = new drag_offer{&app, nullptr, {}};
    g_object_set_data_full(G_OBJECT(view), "vexlorin-drag-offer", offer,
                           [](gpointer p) { delete static_cast<drag_offer*>(p); });
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), offer);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), offer);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

bool is_dropped_file_path(std::string_view path) { return path.substr(0, k_prefix.size()) == k_prefix; }

void serve_dropped_file(WebKitURISchemeRequest* request, std::string_view path) {
    auto& files = readable();
    auto it = files.find(std::string(path));
    auto file = it != files.end() ? chosen_files::shared().find(it->second.handle) : nullptr;
    // A stream of its own for the engine; sendings read theirs by position.
    auto in = file ? read_stream(*file) : result<g_object_ptr<GInputStream>>(fail(error_code::not_found, "none"));
    if (!in) {
        const std::string_view text = "not found";
        finish_scheme_request(request, 404, {{"Content-Type", "text/plain; charset=utf-8"}},
                              std::vector<std::uint8_t>(text.begin(), text.end()));
        return;
    }
    const auto size = static_cast<gint64>(it->second.size);
    // Read once: the name is spent.
    files.erase(it);
    g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(in->get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace vexlorin
