#pragma once
// A file opened once by its path and from then on read only through its
// descriptor: whatever later happens at the path (the file replaced by a link
// to another file, by a named pipe) changes nothing about what is read.

#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace vexlorin {

class opened_file {
public:
    // Opens `path` for reading when it names a regular file; a link is
    // followed now, once. Never waits: a named pipe, device or socket is
    // refused without being opened for reading (one swapped in between the
    // check and the open is opened without blocking, and refused).
    static result<std::shared_ptr<const opened_file>> open_regular(const std::filesystem::path& path);

    ~opened_file();
    opened_file(const opened_file&) = delete;
    opened_file& operator=(const opened_file&) = delete;

    // Read it with pread: the descriptor's position is shared by every
    // holder.
    int fd() const { return m_fd; }
    // Its length now.
    result<std::uint64_t> size() const;

private:
    explicit opened_file(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace vexlorin
