#include "framework/file_drop.hpp"

#include "framework/application.hpp"
#include "framework/scheme_response.hpp"
#include "platform/glib_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vexlorin {
namespace {

constexpr std::string_view k_prefix = "/__dropped/";
constexpr std::size_t k_chosen_limit = 256;

struct chosen_files {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path, std::less<>> by_handle;
    std::deque<std::string> order; // oldest first
};
chosen_files& chosen() {
    static chosen_files files;
    return files;
}

struct dropped_file {
    std::string path;
    std::string name;
    std::string type;
    goffset size = 0;
};

// The files of the latest drop by their one-time names; main thread only.
std::map<std::string, dropped_file>& readable() {
    static std::map<std::string, dropped_file> files;
    return files;
}

// What the drag under the pointer offers, as the engine asks for it while the
// pointer moves; taken at the drop.
struct drag_offer {
    application* app = nullptr;
    GdkDragContext* context = nullptr;
    std::vector<std::string> paths;
};

std::vector<std::string> local_files(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** u = uris; *u; ++u) {
        gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
        if (!path) continue;
        if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) paths.emplace_back(path);
        g_free(path);
    }
    g_strfreev(uris);
    return paths;
}

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer user_data) {
    auto& offer = *static_cast<drag_offer*>(user_data);
    // Only drags from other programs: a drag that started in this window
    // carries what the page itself wrote, and a file name there is no grant.
    if (gtk_drag_get_source_widget(context)) return;
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
    const bool uri_list = target && std::string_view(target) == "text/uri-list";
    g_free(target);
    if (!uri_list) return;
    offer.context = context;
    offer.paths = local_files(data);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer user_data) {
    try {
        auto& offer = *static_cast<drag_offer*>(user_data);
        if (offer.context != context || offer.paths.empty()) return FALSE;
        auto& files = readable();
        files.clear();
        nlohmann::json list = nlohmann::json::array();
        for (const auto& path : offer.paths) {
            g_object_ptr<GFile> file(g_file_new_for_path(path.c_str()));
            g_object_ptr<GFileInfo> info(g_file_query_info(file.get(), "standard::size,standard::content-type",
                                                           G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
            gchar* base = g_path_get_basename(path.c_str());
            dropped_file entry{path, base, "", info ? g_file_info_get_size(info.get()) : 0};
            g_free(base);
            const char* content_type = info ? g_file_info_get_content_type(info.get()) : nullptr;
            if (gchar* mime = content_type ? g_content_type_get_mime_type(content_type) : nullptr) {
                entry.type = mime;
                g_free(mime);
            }
            gchar* token = g_uuid_string_random();
            const std::string url = std::string(k_prefix) + token;
            g_free(token);
            list.push_back({{"url", url},
                            {"name", entry.name},
                            {"type", entry.type},
                            {"size", entry.size},
                            {"upload", remember_chosen_file(path)}});
            files.emplace(url, std::move(entry));
        }
        offer.context = nullptr;
        offer.paths.clear();
        offer.app->emit("file-drop", {{"x", x}, {"y", y}, {"files", std::move(list)}});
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

std::string remember_chosen_file(const std::filesystem::path& path) {
    g_char_ptr token(g_uuid_string_random());
    std::string handle = token.get();
    auto& files = chosen();
    std::lock_guard lock(files.mutex);
    files.by_handle.emplace(handle, path);
    files.order.push_back(handle);
    while (files.order.size() > k_chosen_limit) {
        files.by_handle.erase(files.order.front());
        files.order.pop_front();
    }
    return handle;
}

std::optional<std::filesystem::path> chosen_file(std::string_view handle) {
    auto& files = chosen();
    std::lock_guard lock(files.mutex);
    auto it = files.by_handle.find(handle);
    if (it == files.by_handle.end()) return std::nullopt;
    return it->second;
}

void serve_dropped_file(WebKitURISchemeRequest* request, std::string_view path) {
    auto& files = readable();
    auto it = files.find(std::string(path));
    g_object_ptr<GFileInputStream> in;
    if (it != files.end()) {
        g_object_ptr<GFile> file(g_file_new_for_path(it->second.path.c_str()));
        in.reset(g_file_read(file.get(), nullptr, nullptr));
    }
    if (!in) {
        const std::string_view text = "not found";
        finish_scheme_request(request, 404, {{"Content-Type", "text/plain; charset=utf-8"}},
                              std::vector<std::uint8_t>(text.begin(), text.end()));
        return;
    }
    const goffset size = it->second.size;
    // Read once: the name is spent.
    files.erase(it);
    g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(G_INPUT_STREAM(in.get()), size));
    webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace vexlorin
