#include "platform/updater/package_install.hpp"
#include "platform/unique_fd.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    std::string temp = (dir / ("." + real.filename().string() + ".update-XXXXXX")).string();
    unique_fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return fail("cannot create a file in " + dir.string() + ": " + errno_text(errno));
    auto discard = [&](std::string message) -> result<void> {
        ::unlink(temp.c_str());
        return fail(std::move(message));
    };
    if (auto w = write_all(fd.get(), package); !w) return discard("cannot write " + temp + ": " + w.message());
    // The permission bits only: set-id bits are not carried over to a file we wrote.
    if (::fchmod(fd.get(), old_stat.st_mode & 0777) != 0) return discard("cannot set the mode of " + temp + ": " + errno_text(errno));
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

} // namespace vexlorin::updater
