// The web view's storage directory and the owner-only modes set at start.

#include "platform/dirs.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace vexlorin;
namespace fs = std::filesystem;

namespace {

class Dirs : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vexlorin-dirs-XXXXXX";
        root = mkdtemp(tmpl);
        data = root / "data";
        fs::create_directories(data);
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path& p, mode_t mode) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        ::chmod(p.c_str(), mode);
    }
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }

    fs::path root, data;
};

} // namespace

TEST_F(Dirs, LooseStorageOfEarlierVersionsMovesIntoItsOwnDirectory) {
    write(data / "cookies", 0644);
    write(data / "cookies-journal", 0644);
    write(data / "hsts-storage.sqlite", 0644);
    write(data / "localstorage/file__0.localstorage", 0644);
    write(data / "databases/indexeddb/v1/x", 0644);
    write(data / "vault.hold", 0600);
    write(data / "salt.txt", 0600);
    dirs::move_loose_web_view_storage(data, data / "webview");
    for (const char* name : {"cookies", "cookies-journal", "hsts-storage.sqlite", "localstorage/file__0.localstorage",
                             "databases/indexeddb/v1/x"}) {
        EXPECT_TRUE(fs::exists(data / "webview" / name)) << name;
        EXPECT_FALSE(fs::exists(data / name)) << name;
    }
    EXPECT_EQ(mode_of(data / "webview"), 0700u);
    // The host's own files stay where they are.
    EXPECT_TRUE(fs::exists(data / "vault.hold"));
    EXPECT_TRUE(fs::exists(data / "salt.txt"));
}

TEST_F(Dirs, NothingMovesIntoAnExistingStorageDirectoryOrOutOfAnEmptyOne) {
    fs::create_directories(data / "webview");
    write(data / "webview/cookies", 0600);
    write(data / "cookies", 0644);
    dirs::move_loose_web_view_storage(data, data / "webview");
    EXPECT_TRUE(fs::exists(data / "cookies"));

    const fs::path fresh = root / "fresh";
    fs::create_directories(fresh);
    dirs::move_loose_web_view_storage(fresh, fresh / "webview");
    EXPECT_FALSE(fs::exists(fresh / "webview"));
}

TEST_F(Dirs, EverythingBelowTheDirectoryBecomesTheOwnersOnly) {
    ::chmod(data.c_str(), 0755);
    write(data / "webview/cookies", 0644);
    write(data / "webview/hsts-storage.sqlite", 0664);
    write(data / "webview/storage/deep/x", 0666);
    write(data / "tool", 0755);
    write(data / "vault.hold", 0600);
    ::chmod((data / "webview/storage").c_str(), 0775);
    ::chmod((data / "webview").c_str(), 0755);
    // A link out of the tree: its target is not the host's to change.
    write(root / "outside.txt", 0644);
    fs::create_symlink(root / "outside.txt", data / "link");

    dirs::restrict_to_owner(data);
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "webview"), 0700u);
    EXPECT_EQ(mode_of(data / "webview/storage"), 0700u);
    EXPECT_EQ(mode_of(data / "webview/storage/deep"), 0700u);
    EXPECT_EQ(mode_of(data / "webview/cookies"), 0600u);
    EXPECT_EQ(mode_of(data / "webview/hsts-storage.sqlite"), 0600u);
    EXPECT_EQ(mode_of(data / "webview/storage/deep/x"), 0600u);
    EXPECT_EQ(mode_of(data / "tool"), 0700u);
    EXPECT_EQ(mode_of(data / "vault.hold"), 0600u);
    EXPECT_EQ(mode_of(root / "outside.txt"), 0644u);
}
