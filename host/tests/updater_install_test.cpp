// Atomic replacement of the program's executable by a verified package.

#include "platform/updater/package_install.hpp"
#include "updater_test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vexlorin::updater;
using namespace update_testing;

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
    const auto package = fake_executable(std::string(300000, 'n'));

    ASSERT_TRUE(install_executable(bytes_of(package), program));
    EXPECT_EQ(read_file(program), package);
    EXPECT_EQ(mode_of(program), 0751u);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"vexlorin"});

    // Through a symbolic link the file it leads to is replaced; the link stays.
    const auto link = dir.path / "link";
    fs::create_symlink(program, link);
    ASSERT_TRUE(install_executable(bytes_of(fake_executable("newer")), link));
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
    const row rows[] = {
        {"not an executable", "PK\x03\x04 an archive", program, "the package is not an executable program"},
        {"empty package", "", program, "the package is not an executable program"},
        {"unknown executable", fake_executable("new"), fs::path(), "the program's own executable is unknown"},
        {"missing program", fake_executable("new"), dir.path / "gone", "cannot find the installed program "},
        {"a directory", fake_executable("new"), dir.path / "sub", (dir.path / "sub").string() + " is not a regular file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto installed = install_executable(bytes_of(r.package), r.target);
        ASSERT_FALSE(installed);
        EXPECT_TRUE(installed.message().starts_with(r.error)) << installed.message();
        EXPECT_EQ(read_file(program), fake_executable("old"));
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"sub", "vexlorin"}));
    }
}
