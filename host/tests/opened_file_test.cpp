#include "platform/opened_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/resource.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vexlorin;

namespace {

struct temp_dir {
    std::filesystem::path path;
    temp_dir() {
        std::string templ = (std::filesystem::temp_directory_path() / "vexlorin-opened-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
};

std::string read_through(const opened_file& file) {
    std::string out(4096, '\0');
    const ssize_t n = ::pread(file.fd(), out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

} // namespace

// A regular file is opened, also through a link (once, now); anything else is
// refused at once, without waiting on a pipe that has no writer.
TEST(OpenedFile, OpensRegularFilesOnlyAndNeverWaits) {
    temp_dir dir;
    const auto regular = dir.path / "report.txt";
    std::ofstream(regular) << "the report";
    std::filesystem::create_symlink(regular, dir.path / "link");
    ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path / "folder");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir.path / "socket").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    for (const char* name : {"report.txt", "link"}) {
        auto file = opened_file::open_regular(dir.path / name);
        ASSERT_TRUE(file) << name << ": " << file.message();
        EXPECT_EQ(read_through(**file), "the report") << name;
        EXPECT_EQ(*(*file)->size(), 10u) << name;
    }
    const auto started = std::chrono::steady_clock::now();
    for (const std::filesystem::path& path :
         {dir.path / "pipe", dir.path / "folder", dir.path / "socket", std::filesystem::path("/dev/null")}) {
        auto file = opened_file::open_regular(path);
        ASSERT_FALSE(file) << path;
        EXPECT_EQ(file.message(), "not a regular file") << path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    auto missing = opened_file::open_regular(dir.path / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.code(), error_code::not_found);
    ::close(sock);
}

// A named pipe put in the file's place after it was looked at is opened
// without waiting for a writer, seen for what it is and refused.
TEST(OpenedFile, RefusesAPipeSwappedInAfterTheCheck) {
    temp_dir dir;
    const auto path = dir.path / "report.txt";
    std::ofstream(path) << "the report";
    auto opening = std::async(std::launch::async, [&] {
        return opened_file::open_regular(path, [&] {
            std::filesystem::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        });
    });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Stuck waiting for a writer: give it one so the test can end.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        opening.wait();
        if (writer >= 0) ::close(writer);
        FAIL() << "opening waited on the pipe";
    }
    auto file = opening.get();
    ASSERT_FALSE(file);
    EXPECT_EQ(file.message(), "not a regular file");
}

// With no descriptor left the open fails as a reached limit, not as a missing file.
TEST(OpenedFile, OutOfDescriptorsIsALimit) {
    temp_dir dir;
    const auto path = dir.path / "report.txt";
    std::ofstream(path) << "the report";
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    std::vector<int> taken;
    rlimit low = before;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    auto file = opened_file::open_regular(path);
    for (int fd : taken) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.code(), error_code::limit_reached);
}
