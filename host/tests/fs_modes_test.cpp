// Permission bits of what the page creates through write_file and mkdir.

#include "plugins/fs_modes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexlorin::plugins;
namespace fs = std::filesystem;

namespace {

struct scratch {
    fs::path root;
    mode_t old_umask = ::umask(022);
    scratch() {
        char tmpl[] = "/tmp/vexlorin-modes-XXXXXX";
        root = mkdtemp(tmpl);
    }
    ~scratch() {
        ::umask(old_umask);
        fs::remove_all(root);
    }
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

} // namespace

TEST(FsModes, OnlyPermissionBitsAreTaken) {
    struct Case {
        nlohmann::json mode;
        mode_t bits;
    };
    const Case cases[] = {
        {0644, 0644},    {0600, 0600},    {04755, 0755},  // set-user-id dropped
        {02755, 0755},   {01777, 0777},   {07777, 0777},  // sticky and set-group-id dropped
        {0100644, 0644}, {nullptr, 0640}, {"0777", 0640}, // not a number: the default
        {-1, 0640},      {0.5, 0640},
    };
    for (const auto& c : cases) EXPECT_EQ(permission_bits(c.mode, 0640), c.bits) << c.mode.dump();
}

TEST(FsModes, FilesAndDirectoriesGetNoSpecialBitsAndFollowTheUmask) {
    scratch s;
    // A file written with the mode a page asked for.
    const auto file = s.root / "tool";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, permission_bits(04777, 0644));
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(mode_of(file), 0755u);

    // A new tree: the last directory has the asked mode (through the umask),
    // nothing is world-writable or sticky.
    ASSERT_TRUE(make_directories(s.root / "a/b/c/", permission_bits(01777, 0755)));
    EXPECT_EQ(mode_of(s.root / "a"), 0755u);
    EXPECT_EQ(mode_of(s.root / "a/b/c"), 0755u);
    ASSERT_TRUE(make_directories(s.root / "private", permission_bits(0700, 0755)));
    EXPECT_EQ(mode_of(s.root / "private"), 0700u);

    // A directory that exists keeps its own permissions.
    ::chmod((s.root / "a/b").c_str(), 0750);
    ASSERT_TRUE(make_directories(s.root / "a/b", permission_bits(0777, 0755)));
    EXPECT_EQ(mode_of(s.root / "a/b"), 0750u);

    // A file in the way is an error, not a directory.
    auto blocked = make_directories(s.root / "tool/sub", 0755);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.message(), "Not a directory");
}
