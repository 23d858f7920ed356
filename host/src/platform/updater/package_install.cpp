#include "platform/updater/package_install.hpp"
#include "platform/unique_fd.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlorin::updater {
namespace {

std::string_view arch_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
#error "unknown processor architecture"
#endif
}

std::string errno_text(int err) { return std::strerror(err); }

// The temporary file of an install beside `real`: "." + name + ".update-" + six characters.
std::string temp_prefix(const std::filesystem::path& real) { return "." + real.filename().string() + ".update-"; }

// A temporary file for the new executable, locked for as long as the install
// runs, so that the clean-up at the start of another instance leaves it
// alone. A file that such a clean-up removed between its creation and the
// lock is given up and another one made. The descriptor, or -1 with `problem`.
int create_locked_temp(const std::filesystem::path& dir, const std::string& prefix, std::string& temp,
                       std::string& problem) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        temp = (dir / (prefix + "XXXXXX")).string();
        unique_fd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.get() < 0) {
            problem = "cannot create a file in " + dir.string() + ": " + errno_text(errno);
            return -1;
        }
        int locked;
        do locked = ::flock(fd.get(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
        struct stat st {};
        if (locked == 0 && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0) return fd.release();
        if (locked != 0) ::unlink(temp.c_str());
    }
    problem = "cannot create a file in " + dir.string() + ": it was removed while being written";
    return -1;
}

result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace

std::vector<std::string> platform_keys() {
    const std::string base = "linux-" + std::string(arch_name());
    return {base + "-" + std::string(k_package_kind), base};
}

const std::filesystem::path& running_executable() {
    static const std::filesystem::path path = [] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : exe;
    }();
    return path;
}

result<void> install_executable(std::span<const std::uint8_t> package, const std::filesystem::path& target) {
    static constexpr std::uint8_t elf_magic[] = {0x7f, 'E', 'L', 'F'};
    if (package.size() < sizeof elf_magic || std::memcmp(package.data(), elf_magic, sizeof elf_magic) != 0) {
        return fail("the package is not an executable program");
    }
    if (target.empty()) return fail("the program's own executable is unknown");
    // Replace the file itself, not a symbolic link that leads to it.
    std::error_code ec;
    const auto real = std::filesystem::canonical(target, ec);
    if (ec) return fail("cannot find the installed program " + target.string() + ": " + ec.message());
    struct stat old_stat {};
    if (::stat(real.c_str(), &old_stat) != 0) return fail("cannot read " + real.string() + ": " + errno_text(errno));
    if (!S_ISREG(old_stat.st_mode)) return fail(real.string() + " is not a regular file");

    const auto dir = real.parent_path();
    std::string temp, problem;
    unique_fd fd(create_locked_temp(dir, temp_prefix(real), temp, problem));
    if (fd.get() < 0) return fail(problem);
    // Keeps the lock after `fd` is closed, until the file has its final name.
    unique_fd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    auto discard = [&](std::string message) -> result<void> {
        ::unlink(temp.c_str());
        return fail(std::move(message));
    };
    if (auto w = write_all(fd.get(), package); !w) return discard("cannot write " + temp + ": " + w.message());
    // The permission bits only: set-id bits are not carried over to a file we wrote.
    if (::fchmod(fd.get(), old_stat.st_mode & 0777) != 0)
        return discard("cannot set the mode of " + temp + ": " + errno_text(errno));
    if (::fsync(fd.get()) != 0) return discard("cannot sync " + temp + ": " + errno_text(errno));
    if (fd.close() != 0) return discard("cannot close " + temp + ": " + errno_text(errno));
    if (::rename(temp.c_str(), real.c_str()) != 0) {
        return discard("cannot replace " + real.string() + ": " + errno_text(errno));
    }
    // Make the rename itself durable.
    unique_fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
    return {};
}

std::size_t remove_interrupted_installs(const std::filesystem::path& target) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(target, ec);
    if (ec) return 0;
    const std::string prefix = temp_prefix(real);
    unique_fd dir_fd(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0) return 0;
    const int listing_fd = ::fcntl(dir_fd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
    if (!listing) {
        if (listing_fd >= 0) ::close(listing_fd);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        unique_fd fd(::openat(dir_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat opened {
        }, named{};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        // Held by an install that is still running.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::fstatat(dir_fd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != opened.st_ino ||
            named.st_dev != opened.st_dev) {
            continue;
        }
        if (::unlinkat(dir_fd.get(), name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace vexlorin::updater
