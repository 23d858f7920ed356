/*
 * Opens a path as a regular file with two checks. stat on the path refuses anything else before
 * the open, and fstat on the descriptor refuses whatever was swapped in between. The open is
 * non-blocking, so a named pipe cannot stall it. Blocking mode is restored before the descriptor
 * is kept along with the length fstat saw.
 */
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

error open_failure() {
    // Running out of descriptors becomes limit_reached; every other stat or open error,
    // permissions included, becomes not_found.
    const bool out_of_descriptors = errno == EMFILE || errno == ENFILE;
    return fail(out_of_descriptors ? error_code::limit_reached : error_code::not_found,
                system_error("cannot open the file"));
}

} // namespace

result<std::shared_ptr<const opened_file>> opened_file::open_regular(const std::filesystem::path& path,
                                                                     const std::function<void()>& after_check) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return open_failure();
    if (!S_ISREG(before.st_mode)) return fail(error_code::not_allowed, "not a regular file");
    if (after_check) after_check();
    // Without O_NONBLOCK, opening a named pipe put here since the check would
    // wait for a writer.
    unique_fd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (opened.get() < 0) return open_failure();
    const int fd = opened.get();
    struct stat st {};
    // The second check goes by the descriptor, so it sees the object actually opened, not what the
    // path names now.
    if (::fstat(fd, &st) != 0) return fail(system_error("cannot read the file's status"));
    if (!S_ISREG(st.st_mode)) return fail(error_code::not_allowed, "not a regular file");
    // O_NONBLOCK is cleared again, so every holder of the descriptor gets it in ordinary blocking
    // mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(system_error("cannot set up the file"));
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<const opened_file>(
        new opened_file(std::move(opened), static_cast<std::uint64_t>(st.st_size)));
}

result<std::uint64_t> opened_file::size() const {
    struct stat st {};
    // This asks the descriptor, so growth or truncation since the open shows here, unlike in
    // size_when_opened.
    if (::fstat(m_fd.get(), &st) != 0) return fail(system_error("cannot read the file's status"));
    return static_cast<std::uint64_t>(st.st_size);
}

} // namespace vexlorin
