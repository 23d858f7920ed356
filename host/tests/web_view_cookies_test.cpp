/*
 * Checks two cookie helpers: cookie_site_of turns a service address into a lowercase host without
 * scheme, port or path, or an empty string when the text holds no such host; cookie_belongs_to
 * decides whether a cookie's domain belongs to that host.
 */
#include "framework/web_view_cookies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace vexlorin;

TEST(WebViewCookies, SiteOfTheServiceAddress) {
    EXPECT_EQ(cookie_site_of("https://Verify.Example.ORG/base"), "verify.example.org");
    EXPECT_EQ(cookie_site_of("http://127.0.0.1:8443"), "127.0.0.1");
    EXPECT_EQ(cookie_site_of(""), "");
    EXPECT_EQ(cookie_site_of("not a url"), "");
    EXPECT_EQ(cookie_site_of("mailto:a@example.org"), "");
}

TEST(WebViewCookies, OnlyTheSitesOwnCookiesBelongToIt) {
    // As tabled, a domain matches in any case and with or without a leading dot, a dotted parent
    // counts but a bare parent host does not, and subdomains, lookalikes, empty values and a lone
    // dot fail.
    const std::vector<std::tuple<const char*, const char*, bool>> cases = {
        {"verify.example.org", "verify.example.org", true},
        {"Verify.Example.org", "verify.example.org", true},
        {".verify.example.org", "verify.example.org", true},
        {".example.org", "verify.example.org", true}, // set by the site for its parent domain
        {"example.org", "verify.example.org", false}, // another host of the parent domain
        {"tracker.example.org", "verify.example.org", false},
        {"sub.verify.example.org", "verify.example.org", false},
        {".sub.verify.example.org", "verify.example.org", false},
        {"xverify.example.org", "verify.example.org", false},
        {".xample.org", "verify.example.org", false},
        {"localhost", "127.0.0.1", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"", "verify.example.org", false},
        {".", "verify.example.org", false},
        {"verify.example.org", "", false},
    };
    for (const auto& [domain, host, belongs] : cases) {
        EXPECT_EQ(cookie_belongs_to(domain, host), belongs) << domain << " for " << host;
    }
}
