/*
 * Stages a downloaded executable in a temporary file beside the program's real file, then renames
 * it over that file once it has been written and checked. staged_package::create resolves the
 * target, records its permission bits and opens a locked temporary file. append writes into that
 * file, and install checks the ELF header, sets the mode, syncs, renames and syncs the directory.
 * The temporary file holds an exclusive flock for the whole install, so
 * remove_interrupted_installs, which deletes leftover files named the same way, passes over it.
 * install_executable runs these steps for a package already in memory.
 */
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

// Chosen at compile time from the compiler's predefined macros; any architecture not listed stops
// the build with #error.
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
unique_fd create_locked_temp(const std::filesystem::path& dir, const std::string& prefix, std::string& temp,
                             std::string& problem) {
    // Each pass either returns a locked file, returns on a creation error, or gives up a file that
    // cannot be used and tries a new name.
    for (int attempt = 0; attempt < 5; ++attempt) {
        temp = (dir / (prefix + "XXXXXX")).string();
        // mkostemp replaces the six X's in `temp` in place, so afterwards `temp` names the created
        // file.
        unique_fd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.get() < 0) {
            problem = "cannot create a file in " + dir.string() + ": " + errno_text(errno);
            return unique_fd(-1);
        }
        int locked;
        // flock is retried only when a signal interrupts it; any other error leaves `locked`
        // nonzero.
        do locked = ::flock(fd.get(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
        struct stat st {};
        // A link count of zero after a successful lock means a clean-up unlinked the file between
        // mkostemp and flock, so anything written to it would be lost and another file is made.
        if (locked == 0 && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0) return fd;
        // When the lock could not be taken, the file is removed by name because it cannot be kept
        // from another instance's clean-up.
        if (locked != 0) ::unlink(temp.c_str());
    }
    problem = "cannot create a file in " + dir.string() + ": it was removed while being written";
    return unique_fd(-1);
}

// write may write fewer bytes than asked, so the span is advanced by each count until it is empty;
// EINTR is retried.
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

// On x86_64 this gives {"linux-x86_64-bin", "linux-x86_64"}, and parse_release_manifest tries them
// in that order.
std::vector<std::string> platform_keys() {
    const std::string base = "linux-" + std::string(arch_name());
    return {base + "-" + std::string(k_package_kind), base};
}

// The static is initialised once, so later calls return the path read on the first call. A
// read_symlink error gives an empty path, which staged_package::create rejects.
const std::filesystem::path& running_executable() {
    static const std::filesystem::path path = [] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : exe;
    }();
    return path;
}

result<staged_package> staged_package::create(const std::filesystem::path& target) {
    if (target.empty()) return fail("the program's own executable is unknown");
    // Replace the file itself, not a symbolic link that leads to it.
    std::error_code ec;
    // canonical follows every symbolic link and fails when the target does not exist.
    auto real = std::filesystem::canonical(target, ec);
    if (ec) return fail("cannot find the installed program " + target.string() + ": " + ec.message());
    struct stat old_stat {};
    if (::stat(real.c_str(), &old_stat) != 0) return fail("cannot read " + real.string() + ": " + errno_text(errno));
    if (!S_ISREG(old_stat.st_mode)) return fail(real.string() + " is not a regular file");
    std::string temp, problem;
    // The temporary file is placed in the real file's own directory, so the rename in install
    // stays within one filesystem.
    unique_fd fd = create_locked_temp(real.parent_path(), temp_prefix(real), temp, problem);
    if (fd.get() < 0) return fail(problem);
    // The duplicate shares the open file description and therefore the flock, which stays held
    // after install closes m_fd and until the file has been renamed.
    unique_fd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    // The permission bits only: set-id bits are not carried over to a file we wrote.
    return staged_package(std::move(real), std::move(temp), std::move(fd), std::move(lock), old_stat.st_mode & 0777);
}

// The moved-from object is marked installed, so its destructor does not unlink the file that this
// object now owns.
staged_package::staged_package(staged_package&& other) noexcept
    : m_real(std::move(other.m_real)), m_temp(std::move(other.m_temp)), m_fd(std::move(other.m_fd)),
      m_lock(std::move(other.m_lock)), m_mode(other.m_mode), m_size(other.m_size),
      m_installed(std::exchange(other.m_installed, true)) {}

staged_package::~staged_package() {
    if (!m_installed) discard();
}

// The file is unlinked by name before the descriptors are closed, and closing the last descriptor
// releases the flock.
void staged_package::discard() {
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_fd.close();
    m_lock.close();
}

result<void> staged_package::append(std::span<const std::uint8_t> bytes) {
    if (m_fd.get() < 0) return fail("the package file is closed");
    if (auto w = write_all(m_fd.get(), bytes); !w) return fail("cannot write " + m_temp + ": " + w.message());
    // Counts only bytes that were fully written; size() reports this total.
    m_size += bytes.size();
    return {};
}

result<void> staged_package::install() {
    // m_fd is closed before the rename, so a second call fails here. A failure before the rename
    // leaves m_installed false, and the destructor then removes the temporary file.
    if (m_installed || m_fd.get() < 0) return fail("the package was installed already");
    static constexpr std::uint8_t elf_magic[] = {0x7f, 'E', 'L', 'F'};
    std::uint8_t magic[sizeof elf_magic] = {};
    // pread reads at offset 0 without moving the write position. A package shorter than four bytes
    // also fails here.
    if (::pread(m_fd.get(), magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
        std::memcmp(magic, elf_magic, sizeof elf_magic) != 0) {
        return fail("the package is not an executable program");
    }
    if (::fchmod(m_fd.get(), m_mode) != 0) return fail("cannot set the mode of " + m_temp + ": " + errno_text(errno));
    if (::fsync(m_fd.get()) != 0) return fail("cannot sync " + m_temp + ": " + errno_text(errno));
    // close can report a deferred write error, so its result is checked before the rename.
    if (m_fd.close() != 0) return fail("cannot close " + m_temp + ": " + errno_text(errno));
    if (::rename(m_temp.c_str(), m_real.c_str()) != 0) {
        return fail("cannot replace " + m_real.string() + ": " + errno_text(errno));
    }
    // After the rename, m_temp no longer names the package, so the destructor must not unlink it.
    m_installed = true;
    m_lock.close();
    // Make the rename itself durable.
    unique_fd dir_fd(::open(m_real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or sync the directory is ignored because the replacement has already
    // happened.
    if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
    return {};
}

result<void> install_executable(std::span<const std::uint8_t> package, const std::filesystem::path& target) {
    static constexpr std::uint8_t elf_magic[] = {0x7f, 'E', 'L', 'F'};
    // The header is checked before a temporary file is made. After this point, the staged object's
    // destructor removes the file on any failure.
    if (package.size() < sizeof elf_magic || std::memcmp(package.data(), elf_magic, sizeof elf_magic) != 0) {
        return fail("the package is not an executable program");
    }
    auto staged = staged_package::create(target);
    if (!staged) return staged.failure();
    if (auto w = staged->append(package); !w) return w;
    return staged->install();
}

std::size_t remove_interrupted_installs(const std::filesystem::path& target) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(target, ec);
    // A target that cannot be resolved, or a directory that cannot be opened, counts as nothing
    // removed.
    if (ec) return 0;
    const std::string prefix = temp_prefix(real);
    unique_fd dir_fd(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0) return 0;
    // fdopendir takes over the descriptor it is given, so it receives a duplicate and dir_fd stays
    // free for openat, fstatat and unlinkat.
    unique_fd listing_fd(::fcntl(dir_fd.get(), F_DUPFD_CLOEXEC, 0));
    DIR* listing = listing_fd.get() >= 0 ? ::fdopendir(listing_fd.get()) : nullptr;
    if (!listing) return 0;
    listing_fd.release(); // the listing's own now, closed with it
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // Only names of exactly the prefix length plus six match: for "app", ".app.update-"
        // followed by six characters.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        // O_NOFOLLOW rejects symbolic links, and O_NONBLOCK keeps the open from waiting on a FIFO.
        unique_fd fd(::openat(dir_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat opened {
        }, named{};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        // Held by an install that is still running.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // The name must still refer to the opened inode on the same device, so a file created
        // under that name after the open is not unlinked.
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
