#include "platform/chosen_files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vexlorin;

namespace {

struct temp_file {
    std::filesystem::path path;
    temp_file() {
        std::string templ = (std::filesystem::temp_directory_path() / "vexlorin-chosen-XXXXXX").string();
        const int fd = ::mkstemp(templ.data());
        ::close(fd);
        path = templ;
        std::ofstream(path) << "chosen";
    }
    ~temp_file() { std::filesystem::remove(path); }
};

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::vector<std::shared_ptr<const opened_file>> open_times(const temp_file& file, std::size_t n) {
    std::vector<std::shared_ptr<const opened_file>> files;
    for (std::size_t i = 0; i < n; ++i) files.push_back(*opened_file::open_regular(file.path));
    return files;
}

} // namespace

// A drop's files stay open while the page keeps them; those it did not keep
// close at the next drop, a released one at once; a handle is no file after.
TEST(ChosenFiles, KeptFilesStayOpenOthersCloseWhenLetGo) {
    temp_file file;
    chosen_files files;
    auto opened = open_times(file, 3);
    const int fds[3] = {opened[0]->fd(), opened[1]->fd(), opened[2]->fd()};
    const auto handles = files.offer(std::move(opened));
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_TRUE(files.keep(handles[0]));
    EXPECT_TRUE(files.keep(handles[1]));
    EXPECT_FALSE(files.keep("not-a-handle"));

    files.let_go_offered();
    EXPECT_FALSE(is_open(fds[2]));
    EXPECT_EQ(files.find(handles[2]), nullptr);
    EXPECT_FALSE(files.keep(handles[2]));
    EXPECT_TRUE(is_open(fds[0]));
    EXPECT_TRUE(is_open(fds[1]));

    // A file that a sending still reads closes when the sending lets go of it.
    auto sending = files.find(handles[0]);
    ASSERT_NE(sending, nullptr);
    files.release(handles[0]);
    files.release(handles[0]);
    EXPECT_EQ(files.find(handles[0]), nullptr);
    EXPECT_TRUE(is_open(fds[0]));
    sending.reset();
    EXPECT_FALSE(is_open(fds[0]));

    files.release(handles[1]);
    EXPECT_FALSE(is_open(fds[1]));
    EXPECT_EQ(files.held(), 0u);
}

// No more than the limit is held: a drop beyond the room is cut short (the
// files it did not take closed), and kept files leave less room for the next.
TEST(ChosenFiles, HoldsAtMostTheLimit) {
    temp_file file;
    chosen_files files;
    EXPECT_EQ(files.room(), chosen_files::k_limit);
    auto opened = open_times(file, chosen_files::k_limit + 5);
    const int last = opened.back()->fd();
    const auto handles = files.offer(std::move(opened));
    EXPECT_EQ(handles.size(), chosen_files::k_limit);
    EXPECT_FALSE(is_open(last));
    // Offered but not kept: a new drop lets go of them first.
    EXPECT_EQ(files.room(), chosen_files::k_limit);
    for (std::size_t i = 0; i < 10; ++i) files.keep(handles[i]);
    EXPECT_EQ(files.room(), chosen_files::k_limit - 10);
    files.let_go_offered();
    EXPECT_EQ(files.held(), 10u);
    EXPECT_EQ(files.offer(open_times(file, chosen_files::k_limit)).size(), chosen_files::k_limit - 10);
    EXPECT_EQ(files.held(), chosen_files::k_limit);
}
