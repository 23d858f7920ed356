/*
 * Wraps an opened_file in a GInputStream subclass that reads with pread from a duplicated
 * descriptor and keeps its own offset, so the shared descriptor's position is never used. Reads
 * stop at the length recorded when the file was opened. Closing the stream closes only the
 * duplicate, and finalizing deletes the heap-held unique_fd.
 */
#include "platform/opened_file_stream.hpp"

#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace vexlorin {
namespace {

// A GInputStream over the first `length` bytes of a descriptor. Without
// pollable reads of its own, GIO runs its asynchronous reads on a thread.
struct VxFileStartStream {
    GInputStream parent_instance;
    // Held on the heap because GObject allocates the instance without running C++ constructors;
    // init creates it and finalize deletes it.
    unique_fd* fd;
    // The total number of bytes the stream delivers.
    guint64 length;
    // The next offset to read; it never passes length.
    guint64 at;
};
struct VxFileStartStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(VxFileStartStream, vx_file_start_stream, G_TYPE_INPUT_STREAM)

gssize vx_file_start_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                 GError** error) {
    auto* self = reinterpret_cast<VxFileStartStream*>(stream);
    // The request is clamped to what remains: with length 100 and at 90, a request for 64 bytes
    // reads 10, and at 100 it returns 0, the end of the stream.
    const auto want = static_cast<std::size_t>(std::min<guint64>(count, self->length - self->at));
    if (want == 0) return 0;
    for (;;) {
        // Cancellation is checked on each pass, including after an interrupted read.
        if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
        const ssize_t n = ::pread(self->fd->get(), buffer, want, static_cast<off_t>(self->at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "reading the file failed: %s",
                        std::strerror(code));
            return -1;
        }
        // pread returning 0 before length is reached means the file was truncated; this is
        // reported as an error, so a short file is never taken as complete.
        if (n == 0) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the file became shorter since it was chosen");
            return -1;
        }
        // A short read is returned as it is, and the next call continues from the advanced offset.
        self->at += static_cast<guint64>(n);
        return n;
    }
}

gboolean vx_file_start_stream_close(GInputStream* stream, GCancellable*, GError**) {
    // Only the duplicate is closed; the opened_file's own descriptor stays open for its other
    // holders.
    reinterpret_cast<VxFileStartStream*>(stream)->fd->close();
    return TRUE;
}

void vx_file_start_stream_finalize(GObject* object) {
    delete reinterpret_cast<VxFileStartStream*>(object)->fd;
    G_OBJECT_CLASS(vx_file_start_stream_parent_class)->finalize(object);
}

void vx_file_start_stream_class_init(VxFileStartStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = vx_file_start_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = vx_file_start_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = vx_file_start_stream_close;
}

void vx_file_start_stream_init(VxFileStartStream* self) {
    // An empty unique_fd until read_stream moves the duplicate in.
    self->fd = new unique_fd(-1);
    self->length = 0;
    self->at = 0;
}

} // namespace

result<g_object_ptr<GInputStream>> read_stream(const opened_file& file) {
    // F_DUPFD_CLOEXEC gives a separate descriptor for the same open file, so closing this stream
    // leaves the opened_file usable.
    unique_fd fd(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0));
    if (fd.get() < 0) return fail(std::string("cannot read the file: ") + std::strerror(errno));
    auto* stream = static_cast<VxFileStartStream*>(g_object_new(vx_file_start_stream_get_type(), nullptr));
    *stream->fd = std::move(fd);
    stream->length = file.size_when_opened();
    return g_object_ptr<GInputStream>(G_INPUT_STREAM(stream));
}

} // namespace vexlorin
