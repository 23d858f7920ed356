#include "platform/chosen_files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A new page lets go of every file the page before it held, kept or only
// offered; one that a sending still reads closes when the sending ends.
TEST(ChosenFiles, ReleasingAllLetsGoOfKeptAndOfferedFilesAlike) {
    temp_file file;
    chosen_files files;
    auto opened = open_times(file, chosen_files::k_limit);
    std::vector<int> fds;
    for (const auto& f : opened) fds.push_back(f->fd());
    const auto handles = files.offer(std::move(opened));
    for (std::size_t i = 0; i + 1 < handles.size(); ++i) files.keep(handles[i]);
    EXPECT_EQ(files.room(), 1u);
    auto sending = files.find(handles[0]);

    files.release_all();
    EXPECT_EQ(files.held(), 0u);
    EXPECT_EQ(files.room(), chosen_files::k_limit);
    EXPECT_EQ(files.find(handles[1]), nullptr);
    EXPECT_FALSE(files.keep(handles.back()));
    EXPECT_TRUE(is_open(fds[0]));
    for (std::size_t i = 1; i < fds.size(); ++i) EXPECT_FALSE(is_open(fds[i])) << i;
    sending.reset();
    EXPECT_FALSE(is_open(fds[0]));
    // The next page's drop has the whole room.
    EXPECT_EQ(files.offer(open_times(file, 3)).size(), 3u);
}

// What becomes of each path of a drop: `open` is tried only while there is
// room, and the room is the least of the registry's and the descriptors the
// program can spare (the limit less those open and a reserve of a quarter of
// the limit, at least 128).
TEST(ChosenFiles, PlanningADropTakesNoMoreThanThereIsRoomFor) {
    constexpr auto O = open_outcome::opened;
    constexpr auto X = open_outcome::out_of_descriptors;
    constexpr auto U = open_outcome::unreadable;
    struct drop_case {
        const char* name;
        drop_room room;
        std::vector<open_outcome> outcomes; // of the paths in order, when tried
        std::string fates;                  // t taken, l limit, u unreadable
        std::size_t tried;
    };
    const std::vector<drop_case> cases = {
        {"room for all", {200, std::nullopt, 10}, {O, O, O}, "ttt", 3},
        {"nothing dropped", {200, 1024, 10}, {}, "", 0},
        {"the registry full but for two", {2, std::nullopt, 10}, {O, O, O, O}, "ttll", 2},
        {"the registry full", {0, std::nullopt, 10}, {O, O}, "ll", 0},
        // 1024 - 700 open - 256 reserved: 68.
        {"the descriptors' reserve",
         {200, 1024, 700},
         std::vector<open_outcome>(70, O),
         std::string(68, 't') + "ll",
         68},
        // A limit of 200 keeps 128 back: 200 - 70 - 128 = 2.
        {"a reserve of at least 128", {200, 200, 70}, {O, O, O}, "ttl", 2},
        {"no descriptors to spare", {200, 100, 10}, {O, O}, "ll", 0},
        {"a limit that cannot be told", {200, 0, 0}, {O}, "l", 0},
        {"unreadable paths take no room", {2, std::nullopt, 10}, {U, O, U, O, O}, "ututl", 4},
        {"out of descriptors part way", {200, std::nullopt, 10}, {O, U, X, O, O}, "tulll", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t tried = 0;
        const auto fates = plan_drop(c.outcomes.size(), c.room, [&](std::size_t i) {
            EXPECT_EQ(i, tried) << "tried out of order";
            ++tried;
            return c.outcomes[i];
        });
        std::string got;
        for (auto f : fates) got += f == drop_fate::taken ? 't' : f == drop_fate::limit ? 'l' : 'u';
        EXPECT_EQ(got, c.fates);
        EXPECT_EQ(tried, c.tried);
    }
    EXPECT_EQ(drop_refusal_name(drop_fate::limit), "limit");
    EXPECT_EQ(drop_refusal_name(drop_fate::unreadable), "unreadable");
}
