#include "platform/attachment/attachment_stream.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vexlorin;
using namespace vexlorin::attachment;

namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

std::array<std::uint8_t, 32> sha256(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

struct temp_file {
    std::filesystem::path path;
    explicit temp_file(const std::vector<std::uint8_t>& bytes) {
        std::string templ = (std::filesystem::temp_directory_path() / "vexlorin-attachment-XXXXXX").string();
        const int fd = ::mkstemp(templ.data());
        ::close(fd);
        path = templ;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~temp_file() { std::filesystem::remove(path); }
};

std::vector<std::uint8_t> read_all(GInputStream* stream) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(100'000);
    for (;;) {
        const gssize n = g_input_stream_read(stream, buf.data(), buf.size(), nullptr, nullptr);
        if (n <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

// Starts sending the file at `path`, opened as a dropped file is.
result<sending_file> send_path(const std::filesystem::path& path, const attachment_key* key) {
    auto file = opened_file::open_regular(path);
    if (!file) return file.failure();
    return send_file(**file, key);
}

// How many of this process's descriptors are open on `path`'s file.
int descriptors_on(const std::filesystem::path& path) {
    const auto target = std::filesystem::canonical(path);
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == target) ++n;
    }
    return n;
}

template <typename F>
bool eventually(F f) {
    for (int i = 0; i < 500; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// The published AES-256 CTR example (NIST SP 800-38A, F.5.5), fed in pieces
// that split counter blocks, so the counter carries from piece to piece.
TEST(AttachmentCipher, MatchesThePublishedAes256CtrVectorAcrossPieces) {
    const auto key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    auto data = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto expected = hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                              "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
    std::array<std::uint8_t, 32> k{};
    std::array<std::uint8_t, 16> v{};
    std::copy(key.begin(), key.end(), k.begin());
    std::copy(iv.begin(), iv.end(), v.begin());
    ctr_sha256 cipher(k, v, true);
    std::size_t at = 0;
    for (std::size_t piece : {5u, 27u, 1u, 31u}) {
        ASSERT_TRUE(cipher.update(data.data() + at, piece));
        at += piece;
    }
    ASSERT_EQ(at, data.size());
    EXPECT_EQ(data, expected);
    auto digest = cipher.finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, sha256(expected));
    EXPECT_FALSE(cipher.finish()) << "the hash is given once";
}

TEST(AttachmentCipher, NewKeysAreRandomWithAZeroBlockCounter) {
    auto a = new_attachment_key();
    auto b = new_attachment_key();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->key, b->key);
    EXPECT_NE(std::vector<std::uint8_t>(a->iv.begin(), a->iv.begin() + 8),
              std::vector<std::uint8_t>(b->iv.begin(), b->iv.begin() + 8));
    EXPECT_EQ(std::vector<std::uint8_t>(a->iv.begin() + 8, a->iv.end()), std::vector<std::uint8_t>(8, 0));
}

// The whole way: a file read, encrypted and hashed as it is streamed, then
// decrypted independently to the same bytes; sizes that end inside a piece,
// on a piece's edge, and an empty file.
TEST(AttachmentStream, EncryptedFileDecryptsToTheSameBytesAndItsHashMatches) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{7} << 19) + 13}) {
        SCOPED_TRACE(size);
        const auto plain = random_bytes(size, static_cast<unsigned>(size));
        temp_file file(plain);
        auto key = new_attachment_key();
        ASSERT_TRUE(key);
        auto sending = send_path(file.path, &*key);
        ASSERT_TRUE(sending) << sending.message();
        EXPECT_EQ(sending->size, size);
        auto sent = read_all(sending->stream.get());
        ASSERT_EQ(sent.size(), size);
        if (size > 64) {
            EXPECT_NE(sent, plain);
        }
        ASSERT_TRUE(eventually([&] { return sending->progress->digest().has_value(); }));
        EXPECT_FALSE(sending->progress->error());
        EXPECT_EQ(*sending->progress->digest(), sha256(sent));

        // Decrypted apart from the sender, in one go, with OpenSSL's own CTR.
        std::vector<std::uint8_t> back(sent.size() + 16);
        int n = 0;
        int tail = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key->key.data(), key->iv.data()), 1);
        ASSERT_EQ(EVP_DecryptUpdate(ctx, back.data(), &n, sent.data(), static_cast<int>(sent.size())), 1);
        ASSERT_EQ(EVP_DecryptFinal_ex(ctx, back.data() + n, &tail), 1);
        EVP_CIPHER_CTX_free(ctx);
        back.resize(static_cast<std::size_t>(n + tail));
        EXPECT_EQ(back, plain);
    }
}

TEST(AttachmentStream, UnencryptedFileGoesOutAsItIsAndIsHashed) {
    const auto plain = random_bytes(300'000, 7);
    temp_file file(plain);
    auto sending = send_path(file.path, nullptr);
    ASSERT_TRUE(sending);
    EXPECT_EQ(read_all(sending->stream.get()), plain);
    ASSERT_TRUE(eventually([&] { return sending->progress->digest().has_value(); }));
    EXPECT_EQ(*sending->progress->digest(), sha256(plain));
}

TEST(AttachmentStream, DroppingTheStreamOrStoppingEndsTheSendingWithAnError) {
    const auto plain = random_bytes(24u << 20, 3);
    temp_file file(plain);
    auto key = new_attachment_key();
    {
        auto sending = send_path(file.path, &*key);
        ASSERT_TRUE(sending);
        auto progress = sending->progress;
        std::vector<std::uint8_t> some(1000);
        ASSERT_GT(g_input_stream_read(sending->stream.get(), some.data(), some.size(), nullptr, nullptr), 0);
        sending->stream.reset();
        EXPECT_TRUE(eventually([&] { return progress->error().has_value(); }));
        EXPECT_FALSE(progress->digest());
    }
    {
        auto sending = send_path(file.path, &*key);
        ASSERT_TRUE(sending);
        sending->progress->stop();
        EXPECT_TRUE(eventually([&] { return sending->progress->error().has_value(); }));
        EXPECT_LT(read_all(sending->stream.get()).size(), plain.size());
    }
}

// A file that becomes shorter while it is sent: whoever reads the stream
// learns why it ends early, instead of an end that looks like the file's.
TEST(AttachmentStream, AFileCutShortWhileItIsSentFailsTheStreamWithTheReason) {
    const auto plain = random_bytes(24u << 20, 7);
    temp_file file(plain);
    auto sending = send_path(file.path, nullptr);
    ASSERT_TRUE(sending);
    std::filesystem::resize_file(file.path, 1u << 20);
    std::vector<std::uint8_t> buf(1u << 20);
    std::size_t total = 0;
    GError* raw = nullptr;
    gssize n = 0;
    while ((n = g_input_stream_read(sending->stream.get(), buf.data(), buf.size(), nullptr, &raw)) > 0)
        total += static_cast<std::size_t>(n);
    g_error_ptr err(raw);
    EXPECT_LT(total, plain.size());
    ASSERT_EQ(n, -1) << "the stream ended as if the file were whole";
    EXPECT_STREQ(err->message, "the file became shorter while it was sent");
}

// A file whose length is not what it was when it was opened (when it was
// dropped, and the page was told its size) is not sent at all: neither what
// it holds now nor a part of it.
TEST(AttachmentStream, AFileWhoseLengthChangedSinceItWasOpenedIsNotSent) {
    constexpr std::uintmax_t MiB = 1u << 20;
    struct length_case {
        const char* name;
        std::uintmax_t opened;
        std::uintmax_t now;
    };
    for (const auto& c :
         {length_case{"emptied", 4 * MiB, 0}, length_case{"grown past the upload limit", MiB, 121 * MiB},
          length_case{"shortened", 4 * MiB, MiB}}) {
        SCOPED_TRACE(c.name);
        temp_file file(random_bytes(static_cast<std::size_t>(c.opened), 21));
        auto opened = opened_file::open_regular(file.path);
        ASSERT_TRUE(opened);
        std::filesystem::resize_file(file.path, c.now);
        auto sending = send_file(**opened, nullptr);
        if (sending) {
            ADD_FAILURE() << "sent " << sending->size << " bytes";
            continue;
        }
        EXPECT_EQ(sending.code(), error_code::unavailable);
        EXPECT_EQ(descriptors_on(file.path), 1) << "only the opened file itself";
    }
    // Changed and changed back: it is sent.
    const auto plain = random_bytes(300'000, 22);
    temp_file file(plain);
    auto opened = opened_file::open_regular(file.path);
    ASSERT_TRUE(opened);
    std::filesystem::resize_file(file.path, 0);
    std::ofstream(file.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    auto sending = send_file(**opened, nullptr);
    ASSERT_TRUE(sending) << sending.message();
    EXPECT_EQ(read_all(sending->stream.get()), plain);
}

// The feeding thread belongs to the sending: given up while it waits for a
// reader that takes nothing, it ends at once and lets go of the file.
TEST(AttachmentStream, GivingUpASendingEndsItsThreadAtOnceAlsoWhileItWaitsForTheReader) {
    const auto plain = random_bytes(24u << 20, 5);
    temp_file file(plain);
    auto opened = opened_file::open_regular(file.path);
    ASSERT_TRUE(opened);
    auto sending = send_file(**opened, nullptr);
    ASSERT_TRUE(sending);
    // Let the thread fill the socket and wait; the stream stays open, unread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(descriptors_on(file.path), 2); // the opened file and the thread's own
    const auto started = std::chrono::steady_clock::now();
    sending->thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(sending->progress->error().has_value());
    EXPECT_FALSE(sending->progress->digest());
    EXPECT_EQ(descriptors_on(file.path), 1);
}

// What is sent is the file that was opened, whatever is at its path by then.
TEST(AttachmentStream, SendsTheFileItWasGivenNotWhatIsAtItsPathNow) {
    const auto dropped = random_bytes(300'000, 11);
    temp_file file(dropped);
    temp_file other(random_bytes(1000, 12));
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "replaced by a named pipe" : "replaced by a link to another file");
        auto opened = opened_file::open_regular(file.path);
        ASSERT_TRUE(opened);
        std::filesystem::remove(file.path);
        if (pipe) ASSERT_EQ(::mkfifo(file.path.c_str(), 0600), 0);
        else std::filesystem::create_symlink(other.path, file.path);
        auto sending = send_file(**opened, nullptr);
        ASSERT_TRUE(sending) << sending.message();
        EXPECT_EQ(sending->size, dropped.size());
        EXPECT_EQ(read_all(sending->stream.get()), dropped);
        std::filesystem::remove(file.path);
        std::ofstream(file.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(dropped.data()), static_cast<std::streamsize>(dropped.size()));
    }
}

TEST(AttachmentStream, Base64IsUnpaddedAndUrlSafeForKeys) {
    const std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0xbf, 0x01};
    EXPECT_EQ(base64_unpadded(bytes.data(), bytes.size(), false), "+/+/AQ");
    EXPECT_EQ(base64_unpadded(bytes.data(), bytes.size(), true), "-_-_AQ");
    EXPECT_EQ(base64_unpadded(bytes.data(), 0, false), "");
}
