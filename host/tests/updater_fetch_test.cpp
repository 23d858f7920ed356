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
    // take 20 seconds. The deadline leaves a sanitizer build on a busy machine
    // time for the handshake of the quick one.
    server.set("/slow", route{.body = std::string(100, 'x'), .trickle_ms = 200});
    server.set("/quick", route{.body = std::string(100, 'x'), .trickle_ms = 1});

    const auto get = [&](const std::string& path) {
        return https_get({.url = server.url(path),
                          .accept = "*/*",
                          .user_agent = "test",
                          .max_body = 1000,
                          .timeout_seconds = 8,
                          .deadline_seconds = 4});
    };
    const auto start = std::chrono::steady_clock::now();
    auto slow = get("/slow");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.message(), "request to " + server.url("/slow") + " did not finish within 4 seconds");
    EXPECT_LT(took, std::chrono::seconds(8));

    auto quick = get("/quick");
    ASSERT_TRUE(quick) << quick.message();
    EXPECT_EQ(quick->body.size(), 100u);
    unsetenv("SSL_CERT_FILE");
}

TEST(HttpsFetch, ADownloadThatStallsFailsBeforeItsDeadline) {
    temp_dir dir;
    test_ca ca{dir.path};
    https_server server{ca};
    setenv("SSL_CERT_FILE", ca.ca_cert.c_str(), 1);
    // A byte every five seconds: within the per-read limit and the deadline,
    // but more than the stall limit without progress.
    server.set("/stalling", route{.body = std::string(3, 'x'), .trickle_ms = 5000});
    server.set("/steady", route{.body = std::string(40, 'x'), .trickle_ms = 100});
    const auto get = [&](const std::string& path) {
        return https_get({.url = server.url(path),
                          .accept = "*/*",
                          .user_agent = "test",
                          .max_body = 1000,
                          .timeout_seconds = 8,
                          .deadline_seconds = 60,
                          .stall_seconds = 3});
    };
    const auto start = std::chrono::steady_clock::now();
    auto stalling = get("/stalling");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(stalling);
    EXPECT_EQ(stalling.message(), "request to " + server.url("/stalling") + " received nothing for 3 seconds");
    EXPECT_LT(took, std::chrono::seconds(10));

    // Steady progress keeps a download alive past the stall limit.
    auto steady = get("/steady");
    ASSERT_TRUE(steady) << steady.message();
    EXPECT_EQ(steady->body.size(), 40u);
    unsetenv("SSL_CERT_FILE");
}
