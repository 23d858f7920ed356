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
//
// A dropped file is opened once, at the drop, on a worker, and only when it
// is a regular file; the one-time read and every sending read that
// descriptor, never the path again: a file replaced after the drop (by a link
// to another file, by a named pipe) sends nothing of what replaced it, and
// nothing waits on a pipe. The descriptor is closed once the drop is
// forgotten (read, replaced by a later drop, and its handle gone).

#include "platform/opened_file.hpp"

#include <memory>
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

// A file the user handed to the host, kept open under a random handle (the
// latest few hundred are kept); the file of a handle, null when it is none.
std::string remember_chosen_file(std::shared_ptr<const opened_file> file);
std::shared_ptr<const opened_file> chosen_file(std::string_view handle);

} // namespace vexlorin
