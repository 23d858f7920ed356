#include "platform/opened_file_stream.hpp"

#include "platform/unique_fd.hpp"

#include <gio/gunixinputstream.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vexlorin {

result<g_object_ptr<GInputStream>> read_stream(const opened_file& file) {
    unique_fd fd(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0));
    if (fd.get() < 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0)
        return fail(std::string("cannot read the file: ") + std::strerror(errno));
    return g_object_ptr<GInputStream>(g_unix_input_stream_new(fd.release(), TRUE));
}

} // namespace vexlorin
