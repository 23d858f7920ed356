#pragma once
// Files dropped onto the window from the desktop. The engine no longer hands
// such files to the page's drop handlers (it withholds a drop's file list from
// pages), so the window takes them itself: at the drop it tells the page which
// files arrived and where, as the event "file-drop" {x, y, files: [{url, name,
// type, size, upload}], refused: [{name, reason}]}, without the page reading
// any of them. `upload` is the file's handle in the registry of chosen files:
// the host sends the file itself from there. `url`, under /__dropped/ on the
// page's own origin, reads it once, for what needs its bytes (a preview).
// Only the files of the latest drop can be read, nothing else on disk.
//
// A dropped file is opened once, at the drop, on a worker, and only when it
// is a regular file; the one-time read and every sending read that
// descriptor, never the path again: a file replaced after the drop (by a link
// to another file, by a named pipe) sends nothing of what replaced it, and
// nothing waits on a pipe. The size the page is told is the file's length
// at the drop: the one-time read gives no more than that, and a file no
// longer that long when it is sent is not sent. A drop takes no more files
// than the registry has room for and the program can spare descriptors for;
// the others are listed under `refused` with the reason "limit", and a path
// that cannot be opened as a regular file with "unreadable". The descriptor
// closes when its handle is let go (see platform/chosen_files.hpp); a new
// page in the window lets go of every handle of the page before it.

#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vexlorin {

class application;

void install_file_drop(WebKitWebView* view, application& app);

bool is_dropped_file_path(std::string_view path);
// Answers a request for a dropped file: its bytes, or 404 for any other path.
void serve_dropped_file(WebKitURISchemeRequest* request, std::string_view path);

} // namespace vexlorin
