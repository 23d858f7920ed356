/*
 * Tests the asset server against two tables: the product build's table, checked file by file
 * against the built front end in VEXLORIN_DIST_DIR, and a fixture table. Expected script hashes
 * come from running openssl and base64 through the shell with run(), so they do not depend on the
 * table generator. The policy tests compare served Content-Security-Policy headers with strings
 * rebuilt from those hashes. The smaller helpers (percent_decode_lossy, content_type_for,
 * page_policy, policy_admitting_service) are checked on short inputs.
 */
#include "asset_server.hpp"
#include "config.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlorin::manifest {
const asset_table& product_assets();
const asset_table& fixture_assets();
} // namespace vexlorin::manifest

using namespace vexlorin::manifest;

namespace {

// Runs a shell command and returns its standard output, or an empty string if popen fails.
// Trailing newlines are stripped so base64 output fits straight between "'sha256-" and "'".
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The script file of the product build, as the table holds it.
std::string first_script_key(const asset_table& table) {
    // Takes the first key under "/assets/" ending in ".js" in slot order. The empty result for a
    // table without one is what the tests assert against.
    for (const auto& e : table.entries) {
        if (e.key.starts_with("/assets/") && e.key.ends_with(".js")) return std::string(e.key);
    }
    return {};
}

} // namespace

TEST(ResolveAsset, FallsBackToThePageForRoutesAndUnknownPaths) {
    const auto& table = product_assets();
    const std::string script = first_script_key(table);
    ASSERT_FALSE(script.empty());
    struct Case {
        std::string path;
        std::string key;
    };
    // Query and fragment are dropped before lookup; percent escapes decode in either case, so
    // "%6c%6F%67o" reads "logo". A trailing slash still finds the file. Dot-dot segments, plain or
    // encoded, never reach another file, and invalid UTF-8, malformed escapes, a 100000-character
    // path and unknown script names all get the page. A full URL with scheme and host resolves
    // like its path.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/app", "/index.html"},
        {"/login", "/index.html"},
        {"/index.html?x#y", "/index.html"},
        {"/index.html#frag?not-a-query", "/index.html"},
        {"/assets/", "/index.html"},
        {"/assets/x-12345678.js", "/index.html"},
        {"/logo.png", "/logo.png"},
        {"/logo.png/", "/logo.png"},
        {"/%6c%6F%67o.png", "/logo.png"},
        {"/logo%2Epng?v=1", "/logo.png"},
        {"/%ff%fe", "/index.html"},
        {"/%c3", "/index.html"},
        {"/../logo.png", "/index.html"},
        {"/assets/../logo.png", "/index.html"},
        {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
        {"/%", "/index.html"},
        {"/%zz", "/index.html"},
        {std::string(100000, 'a'), "/index.html"},
        {script, script},
        {"vexlorin://localhost" + script + "?t=1", script},
        {"vexlorin://localhost", "/index.html"},
    };
    for (const auto& c : cases) {
        const asset_entry* e = resolve_asset(table, c.path);
        // Messages show only 60 characters so the very long path case stays readable.
        ASSERT_NE(e, nullptr) << c.path.substr(0, 60);
        EXPECT_EQ(e->key, c.key) << c.path.substr(0, 60);
    }
}

TEST(ResolveAsset, TriesHtmlAndIndexBelowAPath) {
    // The fixture pages hold "/index.html" only at the top; "/index" finds it by ".html".
    const auto& table = fixture_assets();
    EXPECT_EQ(resolve_asset(table, "/index")->key, "/index.html");
    // An exact key is found before any suffix is tried.
    EXPECT_EQ(resolve_asset(table, "/lazy.js")->key, "/lazy.js");
}

TEST(PercentDecode, DecodesUtf8AndReplacesInvalidBytes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Each byte of a truncated or surrogate sequence becomes its own U+FFFD, hence three
    // replacements for "%ed%a0%80". Escapes without two hex digits stay as literal text.
    const Case cases[] = {
        {"%41b%63", "Abc"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"%ff", "\xEF\xBF\xBD"},
        {"%e2%82x", "\xEF\xBF\xBDx"},
        {"%ed%a0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogates are not UTF-8
        {"%zz%", "%zz%"},
        {"%4", "%4"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), std::string(c.out)) << c.in;
    // "%00" decodes to a real NUL, so the expected string is built with an explicit length of 3.
    EXPECT_EQ(percent_decode_lossy("a%00b"), std::string("a\0b", 3));
}

TEST(ServeAsset, ContentTypesBySignatureThenExtension) {
    const auto& fixtures = fixture_assets();
    const auto& product = product_assets();
    const std::string script = first_script_key(product);
    struct Case {
        const asset_table* table;
        std::string path;
        std::string type;
    };
    // The bytes' signature is checked before the extension, so the JPEG under a .png name reports
    // image/jpeg. A missing script falls back to the page and so reports text/html.
    const Case cases[] = {
        {&product, "/", "text/html"},
        {&product, script, "text/javascript"},
        {&product, "/logo.png", "image/jpeg"}, // a JPEG stored under a .png name
        {&product, "/assets/missing-00000000.js", "text/html"},
        {&fixtures, "/add.wasm", "application/wasm"},
        {&fixtures, "/data.json", "application/json"},
        {&fixtures, "/lazy.js", "text/javascript"},
    };
    for (const auto& c : cases) {
        auto r = serve_asset(*c.table, c.path, k_content_security_policy, k_origin);
        EXPECT_EQ(r.status, 200) << c.path;
        ASSERT_NE(r.header("Content-Type"), nullptr) << c.path;
        EXPECT_EQ(*r.header("Content-Type"), c.type) << c.path;
        // Every served response names the origin argument in Access-Control-Allow-Origin and
        // carries no Cache-Control.
        ASSERT_NE(r.header("Access-Control-Allow-Origin"), nullptr);
        EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "vexlorin://localhost");
        EXPECT_EQ(r.header("Cache-Control"), nullptr);
    }
    // With no bytes, the extension alone decides; an unlisted one such as .bin gives text/html.
    EXPECT_EQ(content_type_for("/x.css", {}), "text/css");
    EXPECT_EQ(content_type_for("/x.ico", {}), "image/vnd.microsoft.icon");
    EXPECT_EQ(content_type_for("/x.bin", {}), "text/html");
    const std::uint8_t html[] = {'<', 'h', 't', 'm', 'l', '>'};
    // HTML bytes keep an .svg name as image/svg+xml but turn a .js name into text/html.
    EXPECT_EQ(content_type_for("/x.svg", html), "image/svg+xml");
    EXPECT_EQ(content_type_for("/x.js", html), "text/html");
}

TEST(ServeAsset, BodiesMatchTheBuiltFiles) {
    const std::filesystem::path dist = VEXLORIN_DIST_DIR;
    const auto& table = product_assets();
    std::size_t files = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dist)) {
        if (!f.is_regular_file()) continue;
        ++files;
        // generic_string gives '/' separators on every platform, matching the table's keys.
        const std::string key = "/" + std::filesystem::relative(f.path(), dist).generic_string();
        const asset_entry* e = table.find(key);
        ASSERT_NE(e, nullptr) << key;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(decompress_entry(table, *e, body));
        EXPECT_EQ(body.size(), std::filesystem::file_size(f.path())) << key;
    }
    // Equal counts mean the table holds no entry beyond the built files.
    EXPECT_EQ(files, table.entries.size());
}

TEST(ServeAsset, PagePolicyHoldsEveryScriptHashOnlyOnHtml) {
    const std::filesystem::path dist = VEXLORIN_DIST_DIR;
    const auto& table = product_assets();
    // Independent computation of every script's hash with openssl.
    std::set<std::string> expected;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dist)) {
        const auto ext = f.path().extension();
        if (!f.is_regular_file() || (ext != ".js" && ext != ".mjs")) continue;
        expected.insert("'sha256-" + run("openssl dgst -sha256 -binary '" + f.path().string() + "' | base64 -w0") +
                        "'");
    }
    ASSERT_FALSE(expected.empty());
    // Compared as sets, so the table's script hash order does not matter here.
    EXPECT_EQ(std::set<std::string>(table.script_hashes.begin(), table.script_hashes.end()), expected);

    // The page's inline scripts (those without src), hashed the same way.
    std::vector<std::string> inline_expected;
    {
        const std::string html = run("cat '" + (dist / "index.html").string() + "'");
        const auto body_file = std::filesystem::temp_directory_path() / "vexlorin-inline-script.js";
        // Scans every "<script" tag in document order. A tag with " src=" is skipped; otherwise
        // the text between its '>' and "</script>" is written to a temporary file and hashed
        // exactly as served.
        for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
            const std::size_t tag_end = html.find('>', at);
            const std::size_t close = html.find("</script>", tag_end);
            ASSERT_NE(close, std::string::npos);
            if (html.substr(at, tag_end - at).find(" src=") != std::string::npos) continue;
            {
                FILE* f = std::fopen(body_file.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                EXPECT_EQ(std::fwrite(html.data() + tag_end + 1, 1, close - tag_end - 1, f), close - tag_end - 1);
                std::fclose(f);
            }
            inline_expected.push_back(
                "'sha256-" + run("openssl dgst -sha256 -binary '" + body_file.string() + "' | base64 -w0") + "'");
        }
        std::filesystem::remove(body_file);
    }
    const page_hashes* page = table.page("/index.html");
    ASSERT_NE(page, nullptr);
    // Compared as vectors, so the page's inline hashes must follow the document order.
    EXPECT_EQ(std::vector<std::string>(page->scripts.begin(), page->scripts.end()), inline_expected);

    for (const char* path : {"/", "/app", "/login", "/index.html?x=1"}) {
        auto r = serve_asset(table, path, k_content_security_policy, k_origin);
        ASSERT_NE(r.header("Content-Security-Policy"), nullptr) << path;
        const std::string& csp = *r.header("Content-Security-Policy");
        std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";
        for (auto h : table.script_hashes) script_src += " " + std::string(h);
        for (const auto& h : inline_expected) script_src += " " + h;
        // The served script-src must list the file hashes first and the inline hashes after, in
        // that order, and end with ';'.
        EXPECT_NE(csp.find(script_src + ";"), std::string::npos) << csp;
        EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << csp;
        EXPECT_NE(csp.find("default-src 'self'; connect-src 'self' https://* wss://*;"), std::string::npos) << csp;
        // No <base> element may redirect the page's relative addresses, and
        // no other page may frame it.
        EXPECT_NE(csp.find("; base-uri 'none'"), std::string::npos) << csp;
        ASSERT_NE(r.header("X-Frame-Options"), nullptr) << path;
        EXPECT_EQ(*r.header("X-Frame-Options"), "DENY");
    }
    // Responses that are not the page get neither the policy nor the frame header.
    auto script = serve_asset(table, first_script_key(table), k_content_security_policy, k_origin);
    EXPECT_EQ(script.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(script.header("X-Frame-Options"), nullptr);
    auto logo = serve_asset(table, "/logo.png", k_content_security_policy, k_origin);
    EXPECT_EQ(logo.header("Content-Security-Policy"), nullptr);
}

TEST(PagePolicy, AddsSelfAndDirectivesOnlyWhenHashesExist) {
    const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
    struct Case {
        std::string policy;
        bool with_scripts;
        bool with_styles;
        std::string out;
    };
    // 'self' is put first in script-src or style-src when hashes are added, and a missing
    // script-src is appended. Runs of blanks shrink to one, and empty segments such as ";;"
    // vanish.
    const Case cases[] = {
        {"default-src 'self'", true, false, "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'"},
        {"script-src 'wasm-unsafe-eval';  img-src  data: ", true, false,
         "script-src 'self' 'wasm-unsafe-eval' 'sha256-a' 'sha256-b'; img-src data:"},
        {"style-src 'unsafe-inline'", false, true, "style-src 'self' 'unsafe-inline' 'sha256-a' 'sha256-b'"},
        {"default-src 'self';;", false, false, "default-src 'self'"},
    };
    for (const auto& c : cases) {
        std::span<const std::string_view> none;
        EXPECT_EQ(page_policy(c.policy, c.with_scripts ? hashes : none, c.with_styles ? hashes : none), c.out);
    }
    // Pins the compiled policy's length so any edit to it makes this test fail and be looked at.
    EXPECT_EQ(k_content_security_policy.size(), 261u);
    EXPECT_EQ(page_policy(k_content_security_policy, {}, {}), k_content_security_policy);
}

TEST(PagePolicy, PicturesComeFromHttpsOnAnyPort) {
    // A host source such as https://* admits only the scheme's default port;
    // avatars and media of a homeserver on :8448 are pictures too.
    const std::string_view csp = k_content_security_policy;
    const auto at = csp.find("img-src ");
    ASSERT_NE(at, std::string_view::npos) << csp;
    // The scheme-only source "https:" is what admits every port.
    EXPECT_EQ(csp.substr(at, csp.find(';', at) - at), "img-src 'self' https: data: blob:");
}

TEST(PagePolicy, AdmitsTheIdentityServiceOriginForConnections) {
    struct Case {
        std::string_view url;
        std::string connect;
    };
    const Case cases[] = {
        {"", "connect-src 'self' https://* wss://*;"},
        {"https://id.example.org", "connect-src 'self' https://* wss://* https://id.example.org;"},
        {"http://127.0.0.1:43117", "connect-src 'self' https://* wss://* http://127.0.0.1:43117;"},
        {"https://id.example.org:8443/verify/api/",
         "connect-src 'self' https://* wss://* https://id.example.org:8443;"},
    };
    for (const auto& c : cases) {
        const std::string policy = policy_admitting_service(k_content_security_policy, c.url);
        // Only the connect-src directive grows; everything else stays as compiled.
        std::string expected(k_content_security_policy);
        // The expected policy is the compiled one with only its connect-src segment replaced. The
        // path is dropped from the address and its port kept.
        expected.replace(expected.find("connect-src"), std::string_view("connect-src 'self' https://* wss://*;").size(),
                         c.connect);
        EXPECT_EQ(policy, expected) << c.url;
    }
    // A policy whose connect-src is last, with no ';', gets the origin at its very end.
    EXPECT_EQ(policy_admitting_service("default-src 'self'; connect-src 'self'", "https://a.example"),
              "default-src 'self'; connect-src 'self' https://a.example");
    // An address with no scheme and a policy without connect-src both throw.
    EXPECT_THROW(policy_admitting_service(k_content_security_policy, "id.example.org"), std::invalid_argument);
    EXPECT_THROW(policy_admitting_service("default-src 'self'", "https://a.example"), std::invalid_argument);
}

TEST(asset_table, IconIsThe32PixelImage) {
    const auto& icon = product_assets().window_icon;
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    // 32 × 32 pixels × 4 bytes a pixel gives 4096 bytes.
    EXPECT_EQ(icon.rgba.size(), 4096u);
}
