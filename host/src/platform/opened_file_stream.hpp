#pragma once
// An opened file as a stream to read it through once (the page's one-time
// read of a dropped file).

#include "platform/glib_ptr.hpp"
#include "platform/opened_file.hpp"
#include "platform/result.hpp"

#include <gio/gio.h>

namespace vexlorin {

// The file's bytes from its start, as many as it had when it was opened and
// no more, whatever it has grown to since; a read fails, rather than ending,
// when it has become shorter. Read by position through a descriptor of its
// own: the file's other readers are not disturbed.
result<g_object_ptr<GInputStream>> read_stream(const opened_file& file);

} // namespace vexlorin
