// Minisign verification against signatures made by the minisign tool.

#include "platform/updater/minisign.hpp"
#include "updater_test_support.hpp"

#include "config.hpp"

#include <gtest/gtest.h>

using namespace vexlorin::updater;
using namespace update_testing;

namespace {

// Copies the text's characters into the byte vector that verify_signature takes.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Replaces the trusted comment line's text, keeping everything else.
std::string with_trusted_comment(std::string sig, const std::string& comment) {
    // The search begins after the first newline so that the untrusted comment line, which also
    // contains "trusted comment: ", cannot match. 17 is that marker's length, so start points at
    // the comment text.
    const auto start = sig.find("trusted comment: ", sig.find('\n')) + 17;
    const auto end = sig.find('\n', start);
    // Only the comment text is swapped and the global signature line after it stays, so
    // verification itself must catch the mismatch.
    return sig.replace(start, end - start, comment);
}

} // namespace

TEST(Minisign, VerifiesOnlyIntactPackagesSignedWithTheTrustedKey) {
    temp_dir dir;
    signing_key trusted(dir.path, "trusted");
    signing_key other(dir.path, "other");
    const std::string package = fake_executable(std::string(100000, 'x'));
    // The trusted key is decoded from the same base64 setting form the updater's configuration
    // uses.
    const auto key = decode_public_key(trusted.setting());
    ASSERT_TRUE(key) << key.message();

    struct row {
        const char* name;
        std::string signature;
        std::string message;
        const char* error_prefix; // nullptr: verifies
    };
    const std::string prehashed = trusted.sign(package);
    const std::string legacy = trusted.sign(package, true);
    // Signatures come both as base64, the form manifests carry, and as raw signature text, so
    // parse_signature must take either; an empty trusted comment still verifies.
    const row rows[] = {
        {"prehashed, base64 as in manifests", base64(prehashed), package, nullptr},
        {"legacy, base64", base64(legacy), package, nullptr},
        {"prehashed, as signature text", prehashed, package, nullptr},
        {"empty trusted comment", trusted.sign(package, false, ""), package, nullptr},
        {"other key", base64(other.sign(package)), package, "the update was signed with key "},
        {"tampered trusted comment", base64(with_trusted_comment(prehashed, "timestamp:1\tfile:evil")), package,
         "the trusted comment of the update signature does not verify"},
        {"tampered trusted comment, legacy", with_trusted_comment(legacy, "x"), package,
         "the trusted comment of the update signature does not verify"},
        {"truncated package", prehashed, package.substr(0, package.size() - 1),
         "the update signature does not match the downloaded package"},
        {"changed package, legacy", legacy, package + "!",
         "the update signature does not match the downloaded package"},
        {"signature of another file", trusted.sign("other file"), package,
         "the update signature does not match the downloaded package"},
        {"not a signature", "hello", package, "the update signature is not a minisign signature: "},
        {"three lines", prehashed.substr(0, prehashed.rfind("trusted comment")), package,
         "the update signature is not a minisign signature: "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto sig = parse_signature(r.signature);
        // A parse failure is folded into the same result type, so every row is judged by one
        // success flag and message.
        vexlorin::result<void> verified =
            sig ? verify_signature(*key, *sig, bytes_of(r.message)) : vexlorin::fail(sig.message());
        if (!r.error_prefix) {
            EXPECT_TRUE(verified) << verified.message();
        } else {
            ASSERT_FALSE(verified);
            EXPECT_TRUE(verified.message().starts_with(r.error_prefix)) << verified.message();
        }
    }

    // The key ids are named as minisign names them.
    auto foreign = parse_signature(other.sign(package));
    ASSERT_TRUE(foreign);
    // Reads the key id from the public-key file's first line: 11 is the length of "public key ",
    // and the id runs to the end of that line.
    auto id_in_comment = [](const fs::path& pub) {
        const auto text = read_file(pub);
        const auto start = text.find("public key ") + 11;
        return text.substr(start, text.find('\n') - start);
    };
    const auto other_id = id_in_comment(other.pub());
    const auto trusted_id = id_in_comment(trusted.pub());
    // The wrong-key message names both the signer's id and the trusted id, each as it appears in
    // its key file.
    EXPECT_EQ(verify_signature(*key, *foreign, bytes_of(package)).message(),
              "the update was signed with key " + other_id + ", but this program trusts key " + trusted_id);
}

TEST(Minisign, PublicKeySetting) {
    // The compiled key of the project decodes; its id is the one in its comment line.
    const auto compiled = decode_public_key(vexlorin::manifest::build_config().updater.pubkey);
    ASSERT_TRUE(compiled) << compiled.message();
    EXPECT_EQ(key_id_text(compiled->id), "3831DC7339A032E1");
    // Little-endian bytes, printed as minisign prints the number.
    EXPECT_EQ(key_id_text({0x1b, 0x81, 0, 0, 0, 0, 0, 0x0c}), "C0000000000811B");
    EXPECT_EQ(key_id_text({}), "0");

    // A well-formed key line; the bad settings below reuse it with one part broken in each.
    const std::string key_line = "RWThMqA5c9wxOMiAx4payBip9aEXzUXSpvQ7WNrubfX0xRb/+VZgEo+h";
    struct row {
        const char* name;
        std::string setting;
    };
    // The "signature algorithm tag" row is this line with its second character changed, and the
    // "short key line" row keeps only its first 40 characters.
    const row bad[] = {
        {"not base64", "not base64!"},
        {"key line only", base64(key_line + "\n")},
        {"no comment prefix", base64("minisign public key\n" + key_line + "\n")},
        {"short key line", base64("untrusted comment: k\n" + key_line.substr(0, 40) + "\n")},
        {"signature algorithm tag",
         base64("untrusted comment: k\nRUThMqA5c9wxOMiAx4payBip9aEXzUXSpvQ7WNrubfX0xRb/+VZgEo+h\n")},
        {"empty", ""},
    };
    for (const auto& r : bad) {
        SCOPED_TRACE(r.name);
        auto key = decode_public_key(r.setting);
        ASSERT_FALSE(key);
        // Every kind of malformed setting, from bad base64 to a wrong tag, fails with the same
        // prefix.
        EXPECT_TRUE(key.message().starts_with("the updater's public key is not a minisign public key: "))
            << key.message();
    }
}
