// The vault key derivation: Argon2id known answers, cross-checked against
// Debian's `argon2` command-line tool, and the rules of the salt file.

#include "platform/vault/key_derivation.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vexlorin;
using namespace vexlorin::vault;
namespace fs = std::filesystem;

namespace {

// Writes two lowercase digits per byte, high half first, so 0xa5 becomes "a5".
std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Derives with the default kdf_params. On failure it records the error and returns an empty
// string, so the comparisons that follow fail visibly.
std::string derive_hex(const std::string& password, const std::string& salt_text) {
    auto secret = secure_bytes::copy_of(password);
    EXPECT_TRUE(secret.ok());
    // Views the salt text's bytes as unsigned, without copying them.
    std::span<const std::uint8_t> salt(reinterpret_cast<const std::uint8_t*>(salt_text.data()), salt_text.size());
    auto key = derive_key(*secret, salt, kdf_params{});
    EXPECT_TRUE(key.ok()) << (key ? "" : key.message());
    if (!key) return {};
    secure_bytes::read_scope r(*key);
    return hex(r.bytes());
}

struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string t = (fs::temp_directory_path() / "vexlorin-argon2-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and creates the directory.
        path = ::mkdtemp(t.data());
    }
    // Removes the directory and everything left in it.
    ~temp_dir() { fs::remove_all(path); }
};

// The hash as the independent command-line tool computes it (password on
// standard input, memory given in KiB).
std::string argon2_cli_hex(const std::string& password, const std::string& salt_text, const fs::path& scratch) {
    const fs::path input = scratch / "password";
    // The tool reads the password from standard input, so it is written to a file that is
    // redirected into the command.
    std::ofstream(input, std::ios::binary) << password;
    const std::string command =
        "argon2 '" + salt_text + "' -id -v 13 -t 2 -k 19456 -p 1 -l 32 -r < '" + input.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    // This message can never equal a hex key, so the comparison fails.
    if (!pipe) return "popen failed";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace

TEST(Argon2id, KnownAnswersWithA32ByteSaltMatchTheArgon2Tool) {
    struct known {
        std::string password;
        std::string salt;
        std::string key;
    };
    // Keys computed with `argon2 SALT -id -t 2 -k 19456 -p 1 -l 32 -r`.
    const known cases[] = {
        {"password", "vexlorin-known-answer-salt-32byt",
         "16c631472b4017fe489c6f5636fc7f50438ba31265b6c17cde482ba01b465d7f"},
        {"p\xc3\xa4ssw\xc3\xb6rd \xf0\x9f\x94\x91", "vexlorin-known-answer-salt-32byt",
         "ad5fcc6b8a9beded7cde1d54c76250fef3a85d11b78b0907c4de86b78ffd49ab"},
        {"tarq7bue//quillmarsh//w3//pin-ledger", "0123456789abcdefghijklmnopqrstuv",
         "bf6fda702b991334abb838caf2dcf1127d443f84739dc413a9a19e5584fa9bff"},
    };
    temp_dir scratch;
    for (const auto& c : cases) {
        // Each salt text is exactly k_salt_size bytes. "vexlorin-known-answer-salt-32byt" counts
        // 32 characters.
        ASSERT_EQ(c.salt.size(), k_salt_size);
        const std::string ours = derive_hex(c.password, c.salt);
        EXPECT_EQ(ours, c.key) << c.password;
        // Also compared against the tool at run time, so the argon2 command must be reachable
        // through the shell.
        EXPECT_EQ(ours, argon2_cli_hex(c.password, c.salt, scratch.path)) << c.password;
    }
}

TEST(Argon2id, EmptyPasswordAndBadParametersBehave) {
    const std::string salt(32, 's');
    // An empty password still derives a 32-byte key, which is 64 hex digits.
    EXPECT_EQ(derive_hex("", salt).size(), 64u);
    auto secret = secure_bytes::copy_of(std::string_view("pw"));
    kdf_params too_little_memory;
    // One KiB of memory is too little for derive_key to succeed, as the assertions below require.
    too_little_memory.memory_kib = 1;
    auto key =
        derive_key(*secret, {reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()}, too_little_memory);
    ASSERT_FALSE(key.ok());
    EXPECT_TRUE(key.message().starts_with("key derivation failed: ")) << key.message();
}

TEST(SaltFile, IsCreatedOnceAndThenReadBack) {
    temp_dir dir;
    const fs::path path = dir.path / "salt.txt";
    auto first = load_or_create_salt(path);
    ASSERT_TRUE(first.ok()) << first.message();
    // A new salt file holds 32 bytes and can be read and written only by its owner (mode 0600).
    EXPECT_EQ(fs::file_size(path), 32u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto second = load_or_create_salt(path);
    ASSERT_TRUE(second.ok());
    // A second call reads back the same salt instead of making a new one.
    EXPECT_EQ(*first, *second);
    // Only the salt is left behind, no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    fs::remove(path);
    auto third = load_or_create_salt(path);
    ASSERT_TRUE(third.ok());
    // After the file is removed, a fresh random salt is written, different from the first.
    EXPECT_NE(*first, *third);
}

TEST(SaltFile, AnythingButA32ByteRegularFileIsAnErrorAndIsLeftAlone) {
    struct bad {
        const char* name;
        void (*make)(const fs::path&);
        const char* error;
    };
    const bad cases[] = {
        {"empty", [](const fs::path& p) { std::ofstream(p, std::ios::binary); },
         "salt.txt must hold exactly 32 bytes, but holds 0"},
        {"31 bytes", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(31, 'x'); },
         "salt.txt must hold exactly 32 bytes, but holds 31"},
        {"33 bytes", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(33, 'x'); },
         "salt.txt must hold exactly 32 bytes, but holds more"},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, "salt.txt is not a regular file"},
        {"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "salt.txt is not a regular file"},
        {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); },
         "salt.txt is not a regular file"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        const fs::path path = dir.path / "salt.txt";
        c.make(path);
        // symlink_status does not follow links, so a dangling link's own type is recorded. The
        // last check shows that the failed call left the entry as it was.
        const auto before = fs::symlink_status(path).type();
        auto salt = load_or_create_salt(path);
        ASSERT_FALSE(salt.ok()) << c.name;
        EXPECT_EQ(salt.message(), c.error) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), before) << c.name;
    }
}
