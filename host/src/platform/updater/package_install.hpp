#pragma once
// Installing a verified update package. The host installs one kind of
// package, "bin": the program's self-contained executable (the front end is
// compiled into it), which replaces the running executable's file atomically.

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlorin::updater {

inline constexpr std::string_view k_package_kind = "bin";

// The release manifest's platform keys this host accepts, in the order they
// are tried: "linux-ARCH-bin", then "linux-ARCH".
std::vector<std::string> platform_keys();

// The running program's executable, resolved on the first call (the host
// calls it at start-up, before an update can replace the file). Empty when
// it cannot be resolved.
const std::filesystem::path& running_executable();

// A package on its way to replacing `target` (an existing executable file):
// a temporary file in the same directory, locked while it lives, that the
// download writes into and the signature is checked from. Unless installed,
// it is removed with this object.
class staged_package {
public:
    static result<staged_package> create(const std::filesystem::path& target);
    ~staged_package();
    staged_package(staged_package&& other) noexcept;
    staged_package& operator=(staged_package&&) = delete;
    staged_package(const staged_package&) = delete;
    staged_package& operator=(const staged_package&) = delete;

    result<void> append(std::span<const std::uint8_t> bytes);
    // The file, for reading back (positioned reads only).
    int fd() const { return m_fd.get(); }
    std::uint64_t size() const { return m_size; }
    // Gives the file the old one's permission bits, syncs it, renames it over
    // the old file and syncs the directory. Fails, leaving the old file as
    // it was, when the package is not an executable program.
    result<void> install();

private:
    staged_package(std::filesystem::path real, std::string temp, unique_fd fd, unique_fd lock, unsigned mode)
        : m_real(std::move(real)), m_temp(std::move(temp)), m_fd(std::move(fd)), m_lock(std::move(lock)), m_mode(mode) {
    }
    void discard();

    std::filesystem::path m_real;
    std::string m_temp;
    unique_fd m_fd{-1};
    unique_fd m_lock{-1}; // keeps the lock after m_fd is closed, until the file has its final name
    unsigned m_mode = 0;
    std::uint64_t m_size = 0;
    bool m_installed = false;
};

// Replaces `target` with `package` through a staged package. On failure the
// old file is left as it was and no temporary file remains.
result<void> install_executable(std::span<const std::uint8_t> package, const std::filesystem::path& target);

// Removes the temporary files that installs into `target`'s directory left
// behind when they were interrupted (the process ended mid-write). A file an
// install is still writing is locked by it and stays. Returns how many were
// removed.
std::size_t remove_interrupted_installs(const std::filesystem::path& target);

} // namespace vexlorin::updater
