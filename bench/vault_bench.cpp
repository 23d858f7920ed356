// Vault benchmark: time to open an existing vault (dominated by Argon2id;
// the target is an Argon2id share of at least 95% for the credential vault of
// two records) and to save vaults of 2 and 1,000 records. Run through
// bench/vault.sh; exits 1 when the target is missed.

#include "platform/vault/key_derivation.hpp"
#include "platform/vault/vault_store.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace vexlorin;
using namespace vexlorin::vault;
namespace fs = std::filesystem;

namespace {

// Wall-clock milliseconds for one call of fn, measured on the steady clock.
double elapsed_ms(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the vector by value and sorts the copy. For an even count it picks the upper of the two
// middle values: with 4 times it returns index 2. `runs` is at least 1, so the vector is never
// empty here.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Any failed step ends the run with status 2, which is distinct from status 1 for a missed target.
void check(const result<void>& r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s failed: %s\n", what, r.message().c_str());
        std::exit(2);
    }
}

secure_bytes secret(std::string_view text) { return std::move(*secure_bytes::copy_of(text)); }

} // namespace

int main(int argc, char** argv) {
    // std::max turns 0, negative or non-numeric input into a single run; the default is 15.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string dir_template = (fs::temp_directory_path() / "vexlorin-vault-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it is given the string's writable buffer.
    const fs::path dir = ::mkdtemp(dir_template.data());
    vault_settings settings;
    settings.data_dir = dir;
    settings.salt_path = dir / "salt.txt";
    const auto password = secret("0f1ea523e31d01c0254141b42fe3715125d047544f0ceb58c39d1500dff5a33a");

    vault_store store(settings);
    const struct {
        const char* name;
        int records;
    } sizes[] = {{"small.hold", 2}, {"large.hold", 1000}};
    // Each vault is initialized, given one client and records record.0 to record.N-1, then saved
    // once. Each record is "syt_" followed by 40 copies of a letter that cycles through a to z.
    for (const auto& s : sizes) {
        const std::string path = (dir / s.name).string();
        check(store.initialize(path, password), "initialize");
        check(store.create_client(path, "vexlorin-auth"), "create_client");
        for (int i = 0; i < s.records; ++i) {
            check(store.save_record(path, "vexlorin-auth", "record." + std::to_string(i),
                                    secret("syt_" + std::string(40, char('a' + i % 26)))),
                  "save_store_record");
        }
        check(store.save(path), "save");
    }

    // Argon2id alone and the openings are measured in turns, so that a busy
    // machine slows both alike.
    auto salt_bytes = load_or_create_salt(settings.salt_path);
    std::vector<double> argon2, open_small, open_large;
    // Per run, Argon2id alone comes first, then opening the small vault, then the large one.
    // Calling initialize on an existing file is the opening being timed.
    for (int i = 0; i < runs; ++i) {
        argon2.push_back(elapsed_ms([&] {
            if (!derive_key(password, *salt_bytes, settings.kdf)) std::exit(2);
        }));
        open_small.push_back(
            elapsed_ms([&] { check(store.initialize((dir / sizes[0].name).string(), password), "initialize"); }));
        open_large.push_back(
            elapsed_ms([&] { check(store.initialize((dir / sizes[1].name).string(), password), "initialize"); }));
    }
    const double kdf = median(argon2);
    const double small = median(open_small);
    // The share is key derivation over opening the small vault: for example 190 ms of Argon2id in
    // a 198 ms opening gives 96.0%.
    const double share = 100.0 * kdf / small;

    std::printf("vault benchmark (median of %d runs)\n", runs);
    // The parameters in this label are fixed text; the timing itself uses settings.kdf.
    std::printf("  Argon2id alone (19,456 KiB, 2 passes, 1 lane)      %8.2f ms\n", kdf);
    std::printf("  initialize, existing vault of    2 records         %8.2f ms  (Argon2id share %5.1f%%)\n", small,
                share);
    std::printf("  initialize, existing vault of 1000 records         %8.2f ms  (Argon2id share %5.1f%%)\n",
                median(open_large), 100.0 * kdf / median(open_large));
    for (const auto& s : sizes) {
        const std::string path = (dir / s.name).string();
        std::vector<double> saves;
        // Every run saves the same existing vault again. The file size is read after the last
        // save.
        for (int i = 0; i < runs; ++i) saves.push_back(elapsed_ms([&] { check(store.save(path), "save"); }));
        std::printf("  save, vault of %4d records                         %8.2f ms  (file %ju bytes)\n", s.records,
                    median(saves), static_cast<std::uintmax_t>(fs::file_size(path)));
    }
    // Only the share of the two-record vault decides the exit status; the large vault's share is
    // printed for information.
    const bool ok = share >= 95.0;
    // The temporary directory, vaults and salt included, is removed on this path whether the
    // target was met or missed.
    fs::remove_all(dir);
    std::printf("%s\n", ok ? "target met: opening the vault is at least 95% key derivation"
                           : "BELOW TARGET: opening the vault is less than 95% key derivation");
    return ok ? 0 : 1;
}
