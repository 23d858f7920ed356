// The parts of the vault password that need no Secret Service: the entry,
// its label and the password's text form. The service itself is exercised in
// tests/host/vault-password.test.ts against a private gnome-keyring-daemon.

#include "platform/secret_store/secret_store.hpp"
#include "platform/secret_store/vault_password.hpp"

#include <gtest/gtest.h>

#include <array>
#include <regex>

using namespace vexlorin;

TEST(VaultPassword, IsTheLowerCaseHexOfTheBytesInOrder) {
    struct hex_case {
        std::array<std::uint8_t, 32> bytes;
        std::string text;
    };
    std::array<std::uint8_t, 32> counting{};
    // Byte i is (i mod 16) times 17, so byte 1 is 17, hex 11, and byte 15 is 255, hex ff; the
    // pattern starts again after sixteen bytes, which gives the text 00 to ff twice.
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>((i % 16) * 17);
    const hex_case cases[] = {
        {{}, std::string(64, '0')},
        {[] {
             std::array<std::uint8_t, 32> a;
             a.fill(0xff);
             return a;
         }(),
         std::string(64, 'f')},
        {counting, "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
        {[] {
             // Only the first and last bytes are set, which shows that the order is kept and that
             // each byte is padded to two digits, 0x0a giving 0a.
             std::array<std::uint8_t, 32> a{};
             a[0] = 0x0a;
             a[31] = 0xb0;
             return a;
         }(),
         "0a" + std::string(60, '0') + "b0"},
    };
    for (const auto& c : cases) EXPECT_EQ(vault_password_from_bytes(c.bytes), c.text);

    // Two generated passwords must each be 64 lower-case hex digits and must differ, so a fixed
    // result would fail.
    auto a = generate_vault_password();
    auto b = generate_vault_password();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{64}"))) << *a;
    EXPECT_NE(*a, *b);
}

TEST(SecretStoreEntry, NamesTheItemWithoutTouchingTheBus) {
    // make_entry builds the entry locally with target default and refuses an empty service or
    // user; the label is derived from the entry alone.
    auto entry = secret_store::make_entry("com.vexlorin.desktop", k_vault_password_user);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->target, "default");
    EXPECT_EQ(secret_store::entry_label(*entry),
              "credential-vault@com.vexlorin.desktop:default (vexlorin-secret-store v0.6.0)");
    EXPECT_FALSE(secret_store::make_entry("", "user").ok());
    EXPECT_FALSE(secret_store::make_entry("service", "").ok());
}
