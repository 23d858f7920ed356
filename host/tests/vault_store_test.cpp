// The encrypted vault store on real files: round trips, wrong passwords,
// damaged files, the salt, reopening, concurrent saves and path rules.

#include "platform/vault/vault_store.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace vexlorin;
using namespace vexlorin::vault;
namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

// Makes a unique directory under the system temp path; mkdtemp fills in XXXXXX in place, hence the
// mutable string, and the whole tree is removed when the object goes away.
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string t = (fs::temp_directory_path() / "vexlorin-vault-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~temp_dir() { fs::remove_all(path); }
};

// Reads the whole file as raw bytes, so a test can compare it before and after an operation.
bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's contents with exactly these bytes; used to plant damaged or foreign vault
// files.
void write_file(const fs::path& p, const bytes& b) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Wraps a password or a record value in secure_bytes, the type the store takes for both.
secure_bytes secret(std::string_view text) { return std::move(*secure_bytes::copy_of(text)); }
secure_bytes secret(const bytes& b) { return std::move(*secure_bytes::copy_of(b)); }

// A vault in a fresh data directory. The derivation is cheap here: these
// tests are about the store; the real parameters are tested on their own.
struct fixture {
    temp_dir dir;
    // Declared after dir because its initializer reads dir.path, and members are built in
    // declaration order.
    fs::path file = dir.path / "vault.hold";
    // Puts salt.txt inside the data directory, so every vault and salt a test makes lives and dies
    // with the temporary tree.
    vault_settings settings() const {
        vault_settings s;
        s.data_dir = dir.path;
        s.salt_path = dir.path / "salt.txt";
        s.kdf.memory_kib = 64;
        s.kdf.iterations = 1;
        return s;
    }
};

// Flattens get_record's result of optional secure bytes into plain bytes; a failed call is
// reported and then treated like a missing record, and the message is read only when the call
// failed.
std::optional<bytes> get(vault_store& store, const fs::path& file, std::string_view client, std::string_view key) {
    auto r = store.get_record(file.string(), client, key);
    EXPECT_TRUE(r.ok()) << (r ? "" : r.message());
    if (!r || !r->has_value()) return std::nullopt;
    secure_bytes::read_scope s(**r);
    return bytes(s.bytes().begin(), s.bytes().end());
}

// A fatal assertion inside a helper returns only from the helper, so a test calling must keeps
// running after a failure, which gtest still records.
void must(const result<void>& r) { ASSERT_TRUE(r.ok()) << r.message(); }

} // namespace

TEST(VaultStore, ClientsAndRecordsSurviveASaveByteExact) {
    fixture f;
    // Holds NUL and bytes that are not valid UTF-8, showing that values are kept as bytes, not
    // text.
    const bytes non_utf8{0x00, 0xff, 0xfe, 0xc3, 0x28, 0x80, 0x00};
    bytes large(4096);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
    {
        vault_store store(f.settings());
        must(store.initialize(f.file.string(), secret("pw")));
        // A new vault is written at once.
        EXPECT_TRUE(fs::is_regular_file(f.file));
        must(store.create_client(f.file.string(), "vexlorin-auth"));
        must(store.create_client(f.file.string(), "other"));
        must(store.save_record(f.file.string(), "vexlorin-auth", "matrix.accessToken", secret("syt_abc")));
        must(store.save_record(f.file.string(), "vexlorin-auth", "empty", secret(bytes{})));
        must(store.save_record(f.file.string(), "vexlorin-auth", "binary", secret(non_utf8)));
        must(store.save_record(f.file.string(), "other", "large", secret(large)));
        must(store.save_record(f.file.string(), "other", "gone", secret("x")));
        // Written and removed before the save, so gone must not reappear after reopening.
        must(store.remove_record(f.file.string(), "other", "gone"));
        must(store.save(f.file.string()));
    }
    // The file holds no record in the clear.
    const bytes file = read_file(f.file);
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.find("syt_abc"), std::string::npos);
    // Client names are hidden as well, not only record values.
    EXPECT_EQ(text.find("vexlorin-auth"), std::string::npos);

    // A fresh store with the same settings and password must read back what the first one saved.
    vault_store store(f.settings());
    must(store.initialize(f.file.string(), secret("pw")));
    must(store.load_client(f.file.string(), "vexlorin-auth"));
    must(store.load_client(f.file.string(), "other"));
    EXPECT_EQ(get(store, f.file, "vexlorin-auth", "matrix.accessToken"), bytes({'s', 'y', 't', '_', 'a', 'b', 'c'}));
    EXPECT_EQ(get(store, f.file, "vexlorin-auth", "empty"), bytes{});
    EXPECT_EQ(get(store, f.file, "vexlorin-auth", "binary"), non_utf8);
    EXPECT_EQ(get(store, f.file, "other", "large"), large);
    // A removed record and one never written both read back as absent, not as an error.
    EXPECT_EQ(get(store, f.file, "other", "gone"), std::nullopt);
    EXPECT_EQ(get(store, f.file, "vexlorin-auth", "matrix.deviceId"), std::nullopt);
    // Removing an absent record succeeds; unknown and duplicate clients fail.
    must(store.remove_record(f.file.string(), "vexlorin-auth", "matrix.deviceId"));
    // Unknown clients fail both loading and reading, and the message quotes the name.
    auto missing = store.load_client(f.file.string(), "nobody");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "the vault has no client named \"nobody\"");
    EXPECT_FALSE(store.get_record(f.file.string(), "nobody", "k").ok());
    auto twice = store.create_client(f.file.string(), "other");
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.message(), "the vault already has a client named \"other\"");
}

TEST(VaultStore, AWrongPasswordOrADamagedFileFailsAndLeavesTheFileAlone) {
    fixture f;
    {
        vault_store store(f.settings());
        must(store.initialize(f.file.string(), secret("right")));
        must(store.create_client(f.file.string(), "c"));
        must(store.save_record(f.file.string(), "c", "k", secret("value")));
        must(store.save(f.file.string()));
    }
    const bytes good = read_file(f.file);
    // More than 60 bytes, so the offsets flipped below (8, 9, 40 and the last byte) fall inside
    // the file.
    ASSERT_GT(good.size(), 60u);

    struct damage {
        const char* name;
        bytes contents;
        std::string password;
        std::string error;
    };
    // Copies the good file and flips the lowest bit of one byte.
    auto flipped = [&](std::size_t at) {
        bytes b = good;
        b[at] ^= 0x01;
        return b;
    };
    auto cut = [&](std::size_t size) { return bytes(good.begin(), good.begin() + size); };
    const std::string cannot_open = "the vault could not be opened: wrong password, or the file is damaged";
    const std::string not_vault = "the vault file is damaged or is not a vault file";
    // Two messages split the failures: not_vault for a changed magic or a file cut to nothing or
    // inside its header, cannot_open for a wrong or empty password, a changed nonce, contents or
    // tag byte, a cut tag and an extra trailing byte; a flipped version byte gets its own message.
    const damage cases[] = {
        {"wrong password", good, "wrong", cannot_open},
        {"empty password", good, "", cannot_open},
        {"flipped magic", flipped(0), "right", not_vault},
        {"flipped version", flipped(8), "right", "the vault file has an unknown format version (0)"},
        {"flipped nonce", flipped(9), "right", cannot_open},
        {"flipped contents", flipped(40), "right", cannot_open},
        {"flipped tag", flipped(good.size() - 1), "right", cannot_open},
        {"truncated to nothing", cut(0), "right", not_vault},
        {"truncated header", cut(20), "right", not_vault},
        {"truncated tag", cut(good.size() - 1), "right", cannot_open},
        {"trailing byte",
         [&] {
             bytes b = good;
             b.push_back(0);
             return b;
         }(),
         "right", cannot_open},
    };
    // Each case writes its bytes, opens with a fresh store and expects the given error, nothing
    // left open, a refused save and the file unchanged both after opening and after the save
    // attempt.
    for (const auto& c : cases) {
        write_file(f.file, c.contents);
        vault_store store(f.settings());
        auto opened = store.initialize(f.file.string(), secret(c.password));
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_EQ(opened.message(), c.error) << c.name;
        EXPECT_EQ(read_file(f.file), c.contents) << c.name;
        EXPECT_FALSE(store.is_open(f.file.string())) << c.name;
        EXPECT_FALSE(store.save(f.file.string()).ok()) << c.name;
        EXPECT_EQ(read_file(f.file), c.contents) << c.name;
    }

    // Restoring the saved bytes must open again with the right password, so none of the failed
    // attempts changed anything the opening depends on.
    write_file(f.file, good);
    vault_store store(f.settings());
    must(store.initialize(f.file.string(), secret("right")));
    EXPECT_EQ(get(store, f.file, "c", "k"), bytes({'v', 'a', 'l', 'u', 'e'}));
}

TEST(VaultStore, RemovingTheSaltMakesTheOldVaultUnreadableAndWritesANewSalt) {
    fixture f;
    {
        vault_store store(f.settings());
        must(store.initialize(f.file.string(), secret("pw")));
        must(store.save(f.file.string()));
    }
    const bytes old_salt = read_file(f.dir.path / "salt.txt");
    ASSERT_EQ(old_salt.size(), 32u);
    const bytes vault_file = read_file(f.file);
    // With the salt gone, the next opening writes a new one, and the file sealed under the old
    // salt can no longer be opened.
    fs::remove(f.dir.path / "salt.txt");

    vault_store store(f.settings());
    auto opened = store.initialize(f.file.string(), secret("pw"));
    ASSERT_FALSE(opened.ok());
    // The unreadable vault is left byte for byte as it was.
    EXPECT_EQ(read_file(f.file), vault_file);
    const bytes new_salt = read_file(f.dir.path / "salt.txt");
    EXPECT_EQ(new_salt.size(), 32u);
    EXPECT_NE(new_salt, old_salt);
}

TEST(VaultStore, ABadSaltFailsTheOpeningWithItsOwnError) {
    fixture f;
    write_file(f.dir.path / "salt.txt", bytes(16, 1));
    vault_store store(f.settings());
    auto opened = store.initialize(f.file.string(), secret("pw"));
    ASSERT_FALSE(opened.ok());
    // The salt is checked before any vault file is written: the error gives the actual size and no
    // vault file appears.
    EXPECT_EQ(opened.message(), "salt.txt must hold exactly 32 bytes, but holds 16");
    EXPECT_FALSE(fs::exists(f.file));
}

TEST(VaultStore, InitializingAnOpenPathReadsAndChecksTheFileAgain) {
    fixture f;
    vault_store store(f.settings());
    must(store.initialize(f.file.string(), secret("pw")));
    must(store.create_client(f.file.string(), "saved"));
    must(store.save(f.file.string()));
    // Created after the last save, so only memory holds it.
    must(store.create_client(f.file.string(), "unsaved"));

    // A page reload opens again: the saved state comes back, unsaved changes do not.
    must(store.initialize(f.file.string(), secret("pw")));
    must(store.load_client(f.file.string(), "saved"));
    EXPECT_FALSE(store.load_client(f.file.string(), "unsaved").ok());

    // A failed opening closes the path.
    EXPECT_FALSE(store.initialize(f.file.string(), secret("other")).ok());
    EXPECT_FALSE(store.is_open(f.file.string()));
    auto closed = store.load_client(f.file.string(), "saved");
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.message(), "no vault is open at " + f.file.string() + "; initialize it first");

    // destroy closes without saving; closing twice is fine; the file stays.
    must(store.initialize(f.file.string(), secret("pw")));
    must(store.destroy(f.file.string()));
    must(store.destroy(f.file.string()));
    EXPECT_FALSE(store.is_open(f.file.string()));
    EXPECT_TRUE(fs::exists(f.file));
}

TEST(VaultStore, ConcurrentWritesAndSavesLeaveAValidFileWithEveryRecord) {
    fixture f;
    vault_store store(f.settings());
    must(store.initialize(f.file.string(), secret("pw")));
    must(store.create_client(f.file.string(), "c"));
    // Eight writers each own one key and alternate writing it with saving the whole vault, 20
    // times each.
    constexpr int k_writers = 8;
    constexpr int k_rounds = 20;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < k_writers; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < k_rounds; ++round) {
                const std::string key = "k" + std::to_string(t);
                // Failures are counted in an atomic and checked after join, rather than asserted
                // inside the threads.
                if (!store.save_record(f.file.string(), "c", key, secret(std::to_string(round)))) ++failures;
                if (!store.save(f.file.string())) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);

    vault_store reopened(f.settings());
    must(reopened.initialize(f.file.string(), secret("pw")));
    // Each thread saves after its own final write, so the file on disk must hold round 19 for
    // every key.
    const std::string last = std::to_string(k_rounds - 1);
    for (int t = 0; t < k_writers; ++t) {
        EXPECT_EQ(get(reopened, f.file, "c", "k" + std::to_string(t)), bytes(last.begin(), last.end()));
    }
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f.dir.path)) names.push_back(e.path().filename().string());
    // Sorted because directory order is unspecified; only the salt and the vault may remain.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"salt.txt", "vault.hold"}));
}

TEST(VaultStore, OnlyFilesDirectlyInTheDataDirectoryAreVaults) {
    fixture f;
    vault_store store(f.settings());
    const std::string dir = f.dir.path.string();
    // Refused: empty, relative, outside or below the data directory, escaping it with .., the salt
    // file, a hidden temporary-style name, the directory itself and trailing-slash forms.
    const std::string refused[] = {
        "",
        "vault.hold",
        "/tmp/elsewhere/vault.hold",
        dir + "/sub/vault.hold",
        dir + "/../vault.hold",
        dir + "/salt.txt",
        dir + "/.vault.hold.tmp-abc",
        dir,
        dir + "/",
        dir + "/vault.hold/",
    };
    for (const auto& path : refused) {
        auto r = store.initialize(path, secret("pw"));
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_TRUE(r.message().starts_with("the vault path must")) << path << ": " << r.message();
        EXPECT_FALSE(store.save(path).ok()) << path;
    }
    // Refused paths are turned away before any salt is written.
    EXPECT_FALSE(fs::exists(f.dir.path / "salt.txt"));
    // Spelled differently, the same file is the same vault.
    must(store.initialize(dir + "/./vault.hold", secret("pw")));
    // Different spellings match: the vault opened through /./ counts as open under //.
    EXPECT_TRUE(store.is_open(dir + "//vault.hold"));

    // Something other than a regular file in the vault's place is refused.
    const fs::path linked = f.dir.path / "linked.hold";
    // A link to the real vault file is still refused, and the error names only the file, not its
    // full path.
    fs::create_symlink(f.file, linked);
    auto through_link = store.initialize(linked.string(), secret("pw"));
    ASSERT_FALSE(through_link.ok());
    EXPECT_EQ(through_link.message(), "linked.hold is not a regular file");
    fs::create_directory(f.dir.path / "folder.hold");
    EXPECT_EQ(store.initialize((f.dir.path / "folder.hold").string(), secret("pw")).message(),
              "folder.hold is not a regular file");
}

TEST(VaultStore, AMissingDataDirectoryIsAClearError) {
    fixture f;
    vault_settings s = f.settings();
    s.data_dir = f.dir.path / "absent";
    s.salt_path = s.data_dir / "salt.txt";
    vault_store store(s);
    auto r = store.initialize((s.data_dir / "vault.hold").string(), secret("pw"));
    ASSERT_FALSE(r.ok());
    // The first failure is writing the salt, and the message ends with the system's error text.
    EXPECT_EQ(r.message(), "cannot write salt.txt: No such file or directory");
}
