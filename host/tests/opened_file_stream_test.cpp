#include "platform/opened_file_stream.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace vexlorin;

namespace {

struct temp_file {
    std::filesystem::path path;
    explicit temp_file(const std::string& text) {
        std::string templ = (std::filesystem::temp_directory_path() / "vexlorin-stream-XXXXXX").string();
        const int fd = ::mkstemp(templ.data());
        ::close(fd);
        path = templ;
        std::ofstream(path, std::ios::binary) << text;
    }
    ~temp_file() { std::filesystem::remove(path); }
};

// All a stream gives until it ends or fails; `failure` is its error's text.
std::string read_all(GInputStream* stream, std::string& failure) {
    std::string out;
    std::string buf(64 * 1024, '\0');
    for (;;) {
        GError* raw = nullptr;
        const gssize n = g_input_stream_read(stream, buf.data(), buf.size(), nullptr, &raw);
        g_error_ptr err(raw);
        if (n < 0) failure = err ? err->message : "failed";
        if (n <= 0) return out;
        out.append(buf, 0, static_cast<std::size_t>(n));
    }
}

} // namespace

// The one-time read gives the file as it was when it was opened: no more of
// it than its length then, whatever it has grown to, and a failure, not a
// plain end, when it has become shorter.
TEST(OpenedFileStream, ReadsTheFileAsLongAsItWasWhenOpened) {
    const std::string dropped(1024, 'd');
    struct length_case {
        const char* name;
        std::uintmax_t now;
        std::string read;
        bool fails;
    };
    for (const auto& c : {length_case{"unchanged", dropped.size(), dropped, false},
                          length_case{"grown to 64 MiB", std::uintmax_t{64} << 20, dropped, false},
                          length_case{"shortened", 100, dropped.substr(0, 100), true}}) {
        SCOPED_TRACE(c.name);
        temp_file file(dropped);
        auto opened = opened_file::open_regular(file.path);
        ASSERT_TRUE(opened);
        std::filesystem::resize_file(file.path, c.now);
        auto stream = read_stream(**opened);
        ASSERT_TRUE(stream) << stream.message();
        std::string failure;
        const auto read = read_all(stream->get(), failure);
        EXPECT_EQ(read.size(), c.read.size());
        if (read.size() == c.read.size()) {
            EXPECT_EQ(read, c.read);
        }
        EXPECT_EQ(!failure.empty(), c.fails) << failure;
    }
}

// Each read starts at the file's start, also after another reader moved the
// descriptor's shared position.
TEST(OpenedFileStream, StartsAtTheFileStartWhateverTheSharedPosition) {
    temp_file file("from the start");
    auto opened = opened_file::open_regular(file.path);
    ASSERT_TRUE(opened);
    ASSERT_EQ(::lseek((*opened)->fd(), 5, SEEK_SET), 5);
    for (int i = 0; i < 2; ++i) {
        auto stream = read_stream(**opened);
        ASSERT_TRUE(stream);
        std::string failure;
        EXPECT_EQ(read_all(stream->get(), failure), "from the start");
        EXPECT_EQ(failure, "");
    }
}
