// Release manifests: version forms, platform keys, malformed bodies.

#include "platform/updater/package_install.hpp"
#include "platform/updater/release_manifest.hpp"

#include <gtest/gtest.h>

using namespace vexlorin::updater;

TEST(ReleaseManifest, PicksTheVersionAndThePackageForThisPlatform) {
    // Keys are tried in this order, so a "-bin" package wins over the plain one whenever both
    // carry a signature.
    const std::vector<std::string> keys = {"linux-x86_64-bin", "linux-x86_64"};
    struct row {
        const char* body;
        const char* version;
        const char* url;
    };
    // In the first row the "-bin" entry comes last in the JSON yet is chosen, so the key list
    // decides and not document order. Rows three to five use the top-level url and signature and
    // strip every leading "v" from the version, so "vv1.2.3-rc.1+b.7" gives "1.2.3-rc.1+b.7". They
    // also accept "name" in place of "version", a null notes field and unknown fields.
    const row rows[] = {
        {R"({"version":"0.7.0","notes":"n","pub_date":"2026-01-02T03:04:05Z","platforms":{
             "linux-x86_64":{"url":"https://h/plain","signature":"s2"},
             "linux-x86_64-bin":{"url":"https://h/bin","signature":"s1"}}})",
         "0.7.0", "https://h/bin"},
        // An entry without a signature does not count; the next key is tried.
        {R"({"version":"0.7.0","platforms":{"linux-x86_64-bin":{"url":"https://h/bin"},
             "linux-x86_64":{"url":"https://h/plain","signature":"s2"}}})",
         "0.7.0", "https://h/plain"},
        {R"({"version":"v0.7.0","url":"https://h/top","signature":"s"})", "0.7.0", "https://h/top"},
        {R"({"version":"vv1.2.3-rc.1+b.7","url":"https://h/top","signature":"s","extra":[1,2]})", "1.2.3-rc.1+b.7",
         "https://h/top"},
        {R"({"name":"v0.8.0","url":"https://h/top","signature":"s","notes":null})", "0.8.0", "https://h/top"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.body);
        auto m = parse_release_manifest(r.body, keys);
        ASSERT_TRUE(m) << m.message();
        EXPECT_EQ(m->version.to_string(), r.version);
        EXPECT_EQ(m->url, r.url);
    }
    // The first row is parsed again to check the fields the table does not cover.
    auto first = parse_release_manifest(rows[0].body, keys);
    EXPECT_EQ(first->signature, "s1");
    EXPECT_EQ(first->notes, "n");
    EXPECT_EQ(first->pub_date, "2026-01-02T03:04:05Z");
}

TEST(ReleaseManifest, RejectsWhatIsNotAManifestForThisPlatform) {
    const std::vector<std::string> keys = {"linux-x86_64-bin", "linux-x86_64"};
    const std::string deserialize = "failed to deserialize update response: ";
    struct row {
        const char* body;
        std::string error;
    };
    // Parse errors report where reading stopped: the truncated object has 19 characters, so its
    // error is at column 20, just past its end. In the platform row the windows entry is ignored
    // and a numeric signature does not count, and the top-level url and signature are not used
    // once platforms is present.
    const row rows[] = {
        {"", deserialize + "parse error at line 1, column 1: "},
        {"<html>", deserialize + "parse error at line 1, column 1: "},
        {R"({"version":"0.7.0",)", deserialize + "parse error at line 1, column 20: "},
        {"[1]", deserialize + "expected a JSON object"},
        {R"({"url":"https://h","signature":"s"})", deserialize + "missing field `version`"},
        {R"({"version":7})", deserialize + "`version` must be a string"},
        {R"({"version":"0.7"})", deserialize + "`0.7` is not a semantic version"},
        {R"({"version":"0.7.0","notes":1,"url":"u","signature":"s"})", deserialize + "`notes` must be a string"},
        {R"({"version":"0.7.0","platforms":[],"url":"u","signature":"s"})",
         deserialize + "`platforms` must be an object"},
        {R"({"version":"0.7.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"},
             "linux-x86_64":{"url":"u","signature":3}},"url":"u","signature":"s"})",
         "the release manifest has no package for this platform (looked for linux-x86_64-bin, linux-x86_64)"},
        {R"({"version":"0.7.0","url":"https://h/top"})", "the release manifest has no package url and signature"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.body);
        auto m = parse_release_manifest(r.body, keys);
        ASSERT_FALSE(m);
        // Errors are checked by prefix because the row texts ending in ": " are followed by the
        // parser's own detail.
        EXPECT_TRUE(m.message().starts_with(r.error)) << m.message();
    }
}

TEST(ReleaseManifest, PlatformKeysNameThisHostsPackageKind) {
#if defined(__x86_64__)
    EXPECT_EQ(platform_keys(), (std::vector<std::string>{"linux-x86_64-bin", "linux-x86_64"}));
#else
    // Here the exact architecture name is not fixed, only the shape: two keys, the first being the
    // second plus "-bin".
    const auto keys = platform_keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], keys[1] + "-bin");
#endif
}
