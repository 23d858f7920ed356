// The updater's HTTPS download against a local server with a test CA.

#include "platform/updater/https_fetch.hpp"
#include "updater_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace vexlorin::updater;
using namespace update_testing;

TEST(HttpsFetch, ADownloadThatOutlastsItsDeadlineFails) {
    temp_dir dir;
    test_ca ca{dir.path};
    https_server server{ca};
    setenv("SSL_CERT_FILE", ca.ca_cert.c_str(), 1);
    // Every byte comes well within the per-read limit; the whole body would
    // take 20 seconds.
    server.set("/slow", route{.body = std::string(100, 'x'), .trickle_ms = 200});
    server.set("/quick", route{.body = std::string(100, 'x'), .trickle_ms = 1});

    const auto get = [&](const std::string& path) {
        return https_get({.url = server.url(path),
                          .accept = "*/*",
                          .user_agent = "test",
                          .max_body = 1000,
                          .timeout_seconds = 5,
                          .deadline_seconds = 2});
    };
    const auto start = std::chrono::steady_clock::now();
    auto slow = get("/slow");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.message(), "request to " + server.url("/slow") + " did not finish within 2 seconds");
    EXPECT_LT(took, std::chrono::seconds(5));

    auto quick = get("/quick");
    ASSERT_TRUE(quick) << quick.message();
    EXPECT_EQ(quick->body.size(), 100u);
    unsetenv("SSL_CERT_FILE");
}
