#pragma once
// Owns a POSIX file descriptor and closes it once.

#include <unistd.h>

#include <utility>

namespace vexlorin {

class unique_fd {
public:
    explicit unique_fd(int fd) : m_fd(fd) {}
    ~unique_fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept : m_fd(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = other.release();
        }
        return *this;
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes now and reports the close's own result (it can report a failed write-back).
    int close() { return m_fd >= 0 ? ::close(release()) : 0; }

private:
    int m_fd;
};

} // namespace vexlorin
