#include "platform/opened_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vexlorin {
namespace {

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

} // namespace

result<std::shared_ptr<const opened_file>> opened_file::open_regular(const std::filesystem::path& path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return fail(error_code::not_found, system_error("cannot open the file"));
    if (!S_ISREG(before.st_mode)) return fail(error_code::not_allowed, "not a regular file");
    // Without O_NONBLOCK, opening a named pipe put here since the check would
    // wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(error_code::not_found, system_error("cannot open the file"));
    std::shared_ptr<const opened_file> file(new opened_file(fd));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(system_error("cannot read the file's status"));
    if (!S_ISREG(st.st_mode)) return fail(error_code::not_allowed, "not a regular file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(system_error("cannot set up the file"));
    return file;
}

opened_file::~opened_file() { ::close(m_fd); }

result<std::uint64_t> opened_file::size() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return fail(system_error("cannot read the file's status"));
    return static_cast<std::uint64_t>(st.st_size);
}

} // namespace vexlorin
