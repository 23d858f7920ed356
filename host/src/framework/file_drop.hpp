#pragma once
// Files dropped onto the window from the desktop. The engine no longer hands
// such files to the page's drop handlers (it withholds a drop's file list from
// pages), so the window takes them itself: at the drop it tells the page which
// files arrived and where, as the event "file-drop" {x, y, files: [{url, name,
// type, size}]}, and the page reads each file once from its own origin under
// /__dropped/. Only the files of the latest drop can be read, nothing else on
// disk.
//
// Each dropped file also gets a send handle ("upload" in the event): the host
// can send that file itself ("plugin:http|upload_file"), reading it from disk
// as it goes. A handle names only a file the user dropped; the page cannot
// make one up.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vexlorin {

class application;

void install_file_drop(WebKitWebView* view, application& app);

bool is_dropped_file_path(std::string_view path);
// Answers a request for a dropped file: its bytes, or 404 for any other path.
void serve_dropped_file(WebKitURISchemeRequest* request, std::string_view path);

// A file the user handed to the host, kept under a random handle (the latest
// few hundred are kept); the path of a handle, if it is one.
std::string remember_chosen_file(const std::filesystem::path& path);
std::optional<std::filesystem::path> chosen_file(std::string_view handle);

} // namespace vexlorin
