// Atomic replacement of the program's executable by a verified package.

#include "platform/updater/package_install.hpp"
#include "updater_test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

using namespace vexlorin::updater;
using namespace update_testing;

namespace {

// Copies the text's characters into the byte vector that install_executable takes.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Lists a directory's entry names, sorted so the checks below can compare against fixed vectors
// whatever order directory iteration yields.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps only the permission bits, setuid, setgid and sticky included, by masking with 07777, so
// the file-type bits of st_mode stay out of the comparison.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(PackageInstall, ReplacesTheExecutableKeepingItsMode) {
    temp_dir dir;
    const auto program = dir.path / "vexlorin";
    write_file(program, fake_executable("old"));
    ::chmod(program.c_str(), 0751);
    // The new package is far larger than the old program, so the replaced file must take its full
    // new size.
    const auto package = fake_executable(std::string(300000, 'n'));

    ASSERT_TRUE(install_executable(bytes_of(package), program));
    EXPECT_EQ(read_file(program), package);
    EXPECT_EQ(mode_of(program), 0751u);
    // Only the program is left in its directory, so no temporary file survives a successful
    // install.
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"vexlorin"});

    // Through a symbolic link the file it leads to is replaced; the link stays.
    const auto link = dir.path / "link";
    fs::create_symlink(program, link);
    ASSERT_TRUE(install_executable(bytes_of(fake_executable("newer")), link));
    // is_symlink looks at the link itself, so this shows the link was not overwritten by a regular
    // file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(program), fake_executable("newer"));
}

TEST(PackageInstall, FailuresLeaveTheProgramAsItWas) {
    temp_dir dir;
    const auto program = dir.path / "vexlorin";
    write_file(program, fake_executable("old"));
    fs::create_directory(dir.path / "sub");
    struct row {
        const char* name;
        std::string package;
        fs::path target;
        std::string error;
    };
    // Every row must fail. Messages are compared only by prefix below, so the missing-program row
    // can end in a space with more text after it.
    const row rows[] = {
        {"not an executable", "PK\x03\x04 an archive", program, "the package is not an executable program"},
        {"empty package", "", program, "the package is not an executable program"},
        {"unknown executable", fake_executable("new"), fs::path(), "the program's own executable is unknown"},
        {"missing program", fake_executable("new"), dir.path / "gone", "cannot find the installed program "},
        {"a directory", fake_executable("new"), dir.path / "sub",
         (dir.path / "sub").string() + " is not a regular file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto installed = install_executable(bytes_of(r.package), r.target);
        ASSERT_FALSE(installed);
        EXPECT_TRUE(installed.message().starts_with(r.error)) << installed.message();
        // Whatever the cause of the failure, the old program's bytes are intact and the directory
        // still holds just sub and the program, so no partial file is left behind.
        EXPECT_EQ(read_file(program), fake_executable("old"));
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"sub", "vexlorin"}));
    }
}

// In the cases below, a file counts as left over only if its name is a dot, the program's name,
// ".update-" and exactly six characters, it is a regular file, and it is not locked; here that
// gives a1B2c3 and Zz9999, so 2.
TEST(PackageInstall, WhatAnInterruptedInstallLeftIsRemovedAtTheNextStart) {
    temp_dir dir;
    const auto program = dir.path / "vexlorin";
    write_file(program, fake_executable("running"));
    // Two installs cut short, one still running (it holds its file locked),
    // and files that only look alike.
    write_file(dir.path / ".vexlorin.update-a1B2c3", fake_executable("half"));
    write_file(dir.path / ".vexlorin.update-Zz9999", "");
    write_file(dir.path / ".vexlorin.update-busy01", fake_executable("being written"));
    // An exclusive flock taken on a separate descriptor marks this file as belonging to an install
    // still in progress, so the cleanup leaves it alone while the lock is held.
    const int busy = ::open((dir.path / ".vexlorin.update-busy01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);
    write_file(dir.path / ".other.update-a1B2c3", "x");
    write_file(dir.path / "vexlorin.update-a1B2c3", "x");
    write_file(dir.path / ".vexlorin.update-toolong1", "x");
    fs::create_directory(dir.path / ".vexlorin.update-dir123");
    fs::create_symlink(program, dir.path / ".vexlorin.update-link12");

    // The half-written executable and the empty file go. toolong1 has eight characters after the
    // prefix, and the other kept entries differ in prefix, kind or lock.
    EXPECT_EQ(remove_interrupted_installs(program), 2u);
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{".other.update-a1B2c3", ".vexlorin.update-busy01", ".vexlorin.update-dir123",
                                        ".vexlorin.update-link12", ".vexlorin.update-toolong1", "vexlorin",
                                        "vexlorin.update-a1B2c3"}));
    ::close(busy);
    // Once its install has ended, the file is fair game.
    EXPECT_EQ(remove_interrupted_installs(program), 1u);
    // Through a link to the program, its own directory is cleaned.
    temp_dir other;
    fs::create_symlink(program, other.path / "vexlorin-link");
    write_file(dir.path / ".vexlorin.update-q1w2e3", "x");
    // The link is followed to the program, so the file in the program's own directory is removed,
    // not anything beside the link.
    EXPECT_EQ(remove_interrupted_installs(other.path / "vexlorin-link"), 1u);
    EXPECT_FALSE(fs::exists(dir.path / ".vexlorin.update-q1w2e3"));
    // A missing program removes nothing.
    EXPECT_EQ(remove_interrupted_installs(dir.path / "missing"), 0u);
}
