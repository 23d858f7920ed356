/*
 * Checks that version parsing accepts only strict semantic-version text, that comparing parsed
 * versions follows the precedence order listed in the test, and that the built configuration
 * carries its compiled values. Parsing results are optionals, so tests check or dereference them
 * before comparing.
 */
#include "config.hpp"
#include "version.hpp"

#include <gtest/gtest.h>

using namespace vexlorin::manifest;

TEST(Version, ParsesStrictSemanticVersions) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The rejected inputs cover leading zeros, a missing patch number, empty pre-release or build
    // parts, an empty identifier, a "v" prefix and empty text.
    const Case cases[] = {{"0.6.0", true},   {"1.2.3-rc.1+build.5", true}, {"01.2.3", false}, {"1.2", false},
                          {"1.2.3-", false}, {"1.2.3-01", false},          {"v1.2.3", false}, {"1.2.3+", false},
                          {"", false},       {"1.2.3-a..b", false}};
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text).has_value(), c.ok) << c.text;
}

TEST(Version, OrdersByPrecedence) {
    // Each version is lower than the next.
    const char* ascending[] = {"0.6.0-alpha", "0.6.0-alpha.1", "0.6.0-alpha.beta", "0.6.0-beta.2",  "0.6.0-beta.11",
                               "0.6.0-rc.1",  "0.6.0",         "0.6.0+build.1",    "0.6.0+build.2", "0.6.1",
                               "0.10.0",      "1.0.0"};
    // Each neighbouring pair is compared both ways; numeric identifiers compare as numbers, so
    // beta.2 comes before beta.11.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_version(ascending[i]);
        auto b = parse_version(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_EQ(compare_versions(*b, *a), std::strong_ordering::greater);
    }
    // Equality needs its own check, since the loop only sees distinct neighbours.
    EXPECT_EQ(compare_versions(*parse_version("1.0.0"), *parse_version("1.0.0")), std::strong_ordering::equal);
}

TEST(Config, CompiledValues) {
    const config c = build_config();
    EXPECT_EQ(c.product_name, "Vexlorin");
    EXPECT_EQ(c.version.to_string(), "0.6.0");
    EXPECT_EQ(c.identifier, "com.vexlorin.desktop");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.width, 1280);
    EXPECT_EQ(c.window.min_width, 940);
    EXPECT_EQ(c.window.min_height, 560);
    ASSERT_EQ(c.updater.endpoints.size(), 1u);
    EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(c.updater.endpoints[0].ends_with("/releases/latest/download/latest.json"));
    // Only the key's length is checked, not its content.
    EXPECT_EQ(c.updater.pubkey.size(), 152u);
}
