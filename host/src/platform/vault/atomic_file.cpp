/*
 * Reads a file whole within a size limit, and replaces a file so that a crash leaves either the
 * old or the new contents. Reading opens the file without following links or blocking, then checks
 * its type and size with fstat before reading and again while reading. Replacing writes and
 * flushes a hidden temporary file in the same directory, renames it over the target and then
 * flushes the directory so the rename itself is on disk.
 */
#include "platform/vault/atomic_file.hpp"

#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vexlorin::vault {
namespace {

std::string errno_text(int code) { return std::strerror(code); }

} // namespace

result<std::optional<std::vector<std::uint8_t>>> read_whole_file(const std::filesystem::path& path,
                                                                 std::size_t max_size) {
    const std::string name = path.filename().string();
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, which is reported below as not a regular
    // file; O_NONBLOCK keeps a FIFO from blocking the open before fstat rejects it.
    unique_fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (f.get() < 0) {
        // A missing file is not an error: the caller gets an empty optional and can tell it apart
        // from an empty file.
        if (errno == ENOENT) return std::optional<std::vector<std::uint8_t>>();
        if (errno == ELOOP) return fail(name + " is not a regular file");
        return fail("cannot read " + name + ": " + errno_text(errno));
    }
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) return fail("cannot read " + name + ": " + errno_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(name + " is not a regular file");
    // Checked before any reading, so an oversized file is refused without allocating for it; the
    // reserve below then sizes the buffer once.
    if (static_cast<std::uint64_t>(st.st_size) > max_size) return fail(name + " is too large to be a vault file");

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(f.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read " + name + ": " + errno_text(errno));
        if (n == 0) break;
        // The file may have grown since fstat.
        if (out.size() + static_cast<std::size_t>(n) > max_size) return fail(name + " is too large to be a vault file");
        out.insert(out.end(), chunk, chunk + n);
    }
    return std::optional<std::vector<std::uint8_t>>(std::move(out));
}

result<void> replace_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path dir = path.parent_path();
    const std::string name = path.filename().string();
    // For a target named vault.bin the template is .vault.bin.tmp-XXXXXX beside it; mkostemp fills
    // in the X's and creates the file exclusively, and staying in the same directory keeps the
    // rename within one file system.
    std::string temp = (dir / ("." + name + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot save " + name + ": " + errno_text(errno));

    std::string problem;
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && problem.empty()) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) problem = errno_text(errno);
        else {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // Each step runs only while problem is still empty, so the first error is the one reported;
    // flushing before the rename keeps the final name from ever pointing at contents not yet on
    // disk.
    if (problem.empty() && ::fsync(fd) != 0) problem = errno_text(errno);
    if (::close(fd) != 0 && problem.empty()) problem = errno_text(errno);
    if (problem.empty() && ::rename(temp.c_str(), path.c_str()) != 0) problem = errno_text(errno);
    if (!problem.empty()) {
        ::unlink(temp.c_str());
        return fail("cannot save " + name + ": " + problem);
    }
    unique_fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() < 0 || ::fsync(d.get()) != 0) {
        // The new contents are in place; only their survival of a power cut
        // right now is not assured.
        return fail("saved " + name + ", but its directory could not be flushed: " + errno_text(errno));
    }
    return {};
}

} // namespace vexlorin::vault
