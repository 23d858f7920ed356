// The web view's storage directory and the owner-only modes set at start.

#include "platform/dirs.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace vexlorin;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory under /tmp with an empty data subdirectory, removed with
// everything in it afterwards.
class Dirs : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vexlorin-dirs-XXXXXX";
        // mkdtemp replaces the X characters in place and creates the directory with mode 0700.
        root = mkdtemp(tmpl);
        data = root / "data";
        fs::create_directories(data);
    }
    void TearDown() override { fs::remove_all(root); }

    // Creates missing parents, writes one byte, then sets the mode exactly, since the mode a
    // stream creates a file with passes through the umask.
    void write(const fs::path& p, mode_t mode) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        ::chmod(p.c_str(), mode);
    }
    // lstat reports a link itself rather than its target, and the mask keeps permission, set-id
    // and sticky bits while dropping the file type.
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
    // Web engine files lying loose in the data directory move into webview, which is created with
    // mode 0700; files outside that set, such as vault.hold and salt.txt, stay where they are.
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
    // The webview directory already exists, so the loose cookies file stays put rather than being
    // moved over the one inside.
    dirs::move_loose_web_view_storage(data, data / "webview");
    EXPECT_TRUE(fs::exists(data / "cookies"));

    const fs::path fresh = root / "fresh";
    fs::create_directories(fresh);
    // With no loose storage files present, no webview directory is created.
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
    // The link shows whether restrict_to_owner follows links out of the tree, which would change
    // the target's mode.
    fs::create_symlink(root / "outside.txt", data / "link");

    // Directories and files with the owner execute bit become 0700 and other files 0600, whatever
    // group and other bits they had; the link's outside target keeps 0644.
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

TEST_F(Dirs, AnOwnDirectoryKeepsWhatIsLaterMadeInsideItToTheOwnerWhateverTheUmask) {
    // Under a 022 umask, new files would stay group and world readable, so only the new
    // directory's own settings can keep them private.
    const mode_t old_umask = ::umask(022);
    const fs::path own = root / "share/new/com.example";
    // Every missing component of the path, not just the last, is expected to come out 0700.
    const auto made = dirs::make_private_directory(own);
    // What the web engine's processes would write there under the user's umask.
    auto create = [](const fs::path& p, mode_t mode) {
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
        if (fd >= 0) ::close(fd);
    };
    ::mkdir((own / "storage").c_str(), 0755);
    create(own / "storage/db", 0644);
    create(own / "cache", 0666);
    ::umask(old_umask);

    ASSERT_FALSE(made) << made.message();
    EXPECT_EQ(mode_of(root / "share"), 0700u);
    EXPECT_EQ(mode_of(root / "share/new"), 0700u);
    EXPECT_EQ(mode_of(own), 0700u);
    // The inner entries can only be owner-only through a default ACL they inherit, so they are
    // checked only where the file system stored one; otherwise the test fails outright.
    if (::getxattr(own.c_str(), "system.posix_acl_default", nullptr, 0) > 0) {
        EXPECT_EQ(mode_of(own / "storage"), 0700u);
        EXPECT_EQ(mode_of(own / "storage/db"), 0600u);
        EXPECT_EQ(mode_of(own / "cache"), 0600u);
    } else {
        ADD_FAILURE() << "the file system under /tmp keeps no ACLs";
    }

    // An existing directory with loose modes is made private as well; a
    // file in the way is an error.
    ::chmod(data.c_str(), 0755);
    // An existing directory is no error (a false error_code means success), and its mode is
    // tightened to 0700.
    EXPECT_FALSE(dirs::make_private_directory(data));
    EXPECT_EQ(mode_of(data), 0700u);
    write(root / "plain", 0644);
    // A regular file in the path gives not_a_directory rather than being replaced.
    EXPECT_EQ(dirs::make_private_directory(root / "plain/sub"), std::make_error_code(std::errc::not_a_directory));
}
