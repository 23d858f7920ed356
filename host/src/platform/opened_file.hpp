#pragma once
// A file opened once by its path and from then on read only through its
// descriptor: whatever later happens at the path (the file replaced by a link
// to another file, by a named pipe) changes nothing about what is read. Its
// length at the open is the length others were told (a drop's size): what
// reads it goes by that, not by whatever the file has become since.

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace vexlorin {

class opened_file {
public:
    // Opens `path` for reading when it names a regular file; a link is
    // followed now, once. Never waits: a named pipe, device or socket is
    // refused without being opened for reading (one swapped in between the
    // check and the open is opened without blocking, and refused). Out of
    // descriptors, it fails with `limit_reached`. `after_check` runs between
    // the check and the open (a test swaps the file there).
    static result<std::shared_ptr<const opened_file>> open_regular(const std::filesystem::path& path,
                                                                   const std::function<void()>& after_check = {});

    // Read it with pread: the descriptor's position is shared by every
    // holder.
    int fd() const { return m_fd.get(); }
    // Its length when it was opened.
    std::uint64_t size_when_opened() const { return m_size_when_opened; }
    // Its length now.
    result<std::uint64_t> size() const;

private:
    opened_file(unique_fd fd, std::uint64_t size) : m_fd(std::move(fd)), m_size_when_opened(size) {}
    unique_fd m_fd;
    std::uint64_t m_size_when_opened;
};

} // namespace vexlorin
