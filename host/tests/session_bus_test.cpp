/*
 * Tests check_session_bus against three kinds of address: a listening socket that never answers,
 * addresses with no bus behind them, and a private dbus-daemon started for the test. The silent
 * case must take at least the limit and not much longer. The refused cases must return well inside
 * a far longer limit, and the running bus must answer. temp_dir, silent_socket and private_bus
 * each clean up in their destructors.
 */
#include "platform/start_environment.hpp"

#include "platform/glib_ptr.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

using namespace vexlorin;
using namespace std::chrono_literals;

namespace {

// The wait given to the silent socket, kept short so the test ends quickly; the time taken is
// measured against it.
constexpr auto k_limit = 500ms;

struct temp_dir {
    std::filesystem::path path;
    temp_dir() {
        char pattern[] = "/tmp/vexlorin-bus-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
};

// A socket that takes connections (the kernel queues them) and never says a
// word, as a bus daemon that hangs.
struct silent_socket {
    int fd = -1;
    std::string address;
    explicit silent_socket(const std::filesystem::path& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copying at most one byte less than sun_path leaves the zeroed last byte as the
        // terminator.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // The address stays empty if bind or listen fails, and the test asserts against that; the
        // kernel queues connections up to the backlog without any accept.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0)
            address = "unix:path=" + path.string();
    }
    ~silent_socket() {
        if (fd >= 0) ::close(fd);
    }
};

// A bus daemon of the test's own, as the host tests start it; ended with the test.
struct private_bus {
    GPid pid = 0;
    std::string address;
    explicit private_bus(const std::filesystem::path& dir) {
        const auto config = dir / "bus.conf";
        // The config has the daemon listen on a fresh socket under /tmp and lets any connection
        // send to any destination and own any name.
        g_file_set_contents(config.c_str(),
                            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                            "</busconfig>\n",
                            -1, nullptr);
        const std::string config_arg = "--config-file=" + config.string();
        // With --nofork the spawned process is the daemon itself, so the destructor's SIGTERM
        // reaches it; --print-address=1 writes the address to standard output, which is read
        // through the pipe.
        const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr};
        int out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                                      &pid, nullptr, &out, nullptr, nullptr))
            return;
        char line[512] = {};
        std::size_t got = 0;
        // Reads one byte at a time until the first newline or the end of output, always keeping a
        // byte free in the buffer; if spawning failed, the address stays empty and the test is
        // skipped.
        while (got < sizeof line - 1) {
            const ssize_t n = ::read(out, line + got, 1);
            if (n <= 0 || line[got] == '\n') break;
            got += static_cast<std::size_t>(n);
        }
        ::close(out);
        address.assign(line, got);
    }
    ~private_bus() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            g_spawn_close_pid(pid);
        }
    }
};

} // namespace

TEST(SessionBusCheck, ABusThatTakesTheConnectionAndNeverAnswersIsGivenUpAtTheLimit) {
    temp_dir dir;
    silent_socket bus(dir.path / "silent");
    ASSERT_FALSE(bus.address.empty());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check_session_bus(bus.address, k_limit), session_bus_state::silent);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, k_limit);
    EXPECT_LT(took, k_limit + 2s);
}

TEST(SessionBusCheck, AnAddressWithoutABusIsRefusedAtOnce) {
    temp_dir dir;
    // The k_no_session_bus value must be refused just as quickly as a socket path where nothing
    // listens.
    for (const std::string& address : {"unix:path=" + (dir.path / "nothing").string(), std::string(k_no_session_bus)}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(check_session_bus(address, 10s), session_bus_state::refused) << address;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << address;
    }
}

TEST(SessionBusCheck, ARunningBusAnswers) {
    temp_dir dir;
    private_bus bus(dir.path);
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon to start";
    EXPECT_EQ(check_session_bus(bus.address, 10s), session_bus_state::answered);
}
