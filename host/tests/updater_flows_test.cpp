// The updater as the host uses it: the two commands' answers and the
// start-up check, against a local HTTPS server with a test CA and packages
// signed by the minisign tool.

#include "platform/updater/update_flows.hpp"
#include "updater_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace vexlorin::updater;
using namespace update_testing;

namespace {

// One CA, server and key pair for the whole suite.
struct world {
    // Members are built in declaration order: dir comes first, so the CA and both keys can use its
    // path, and the server is built after the CA it serves with.
    temp_dir dir;
    test_ca ca{dir.path};
    signing_key key{dir.path, "release"};
    signing_key stranger{dir.path, "stranger"};
    https_server server{ca};
};
// Created in SetUpTestSuite and deleted in TearDownTestSuite; tests reach it through w(), so it
// must not be used outside the suite.
world* g_world = nullptr;

// Captures what a flow writes to its output and error streams.
struct stream_capture {
    // open_memstream updates text and size only on fflush or fclose, which is why str() flushes
    // before reading them.
    char* text = nullptr;
    size_t size = 0;
    // This initializer runs after text and size are set, since it takes their addresses and
    // members initialize in declaration order.
    std::FILE* file = open_memstream(&text, &size);
    ~stream_capture() {
        // The stream owns the buffer until it is closed, so fclose has to come before free.
        std::fclose(file);
        std::free(text);
    }
    std::string str() {
        std::fflush(file);
        return std::string(text, size);
    }
};

class UpdateFlows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_world = new world;
        // The suite's CA file is named in SSL_CERT_FILE, so the flows' HTTPS requests can trust
        // the local server unless a test changes the variable.
        setenv("SSL_CERT_FILE", g_world->ca.ca_cert.c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete g_world;
        g_world = nullptr;
    }

    // Each test starts with the old program alone in its own directory, and the manifest route is
    // reset to 404 so an earlier test's manifest is not served.
    void SetUp() override {
        m_program = m_dir.path / "vexlorin";
        write_file(m_program, m_old);
        w().server.set("/releases/latest/download/latest.json", route{404});
    }

    world& w() { return *g_world; }

    // A fresh update_host is built on each call. Its callbacks record emitted versions and restart
    // requests in this fixture, and its output and error streams write into the captures.
    update_host host() {
        update_host h;
        h.settings.endpoints = {w().server.url("/releases/latest/download/latest.json")};
        h.settings.pubkey = w().key.setting();
        // The running version 0.6.0 appears in every expected answer and in the user agent the
        // server sees.
        h.settings.current_version = *vexlorin::manifest::parse_version("0.6.0");
        h.settings.install_target = m_program;
        h.emit_update_available = [this](const nlohmann::json& v) { m_emitted.push_back(v.dump()); };
        h.request_restart = [this] { ++m_restarts; };
        h.out = m_out.file;
        h.err = m_err.file;
        return h;
    }

    void serve_manifest(const std::string& json) {
        w().server.set("/releases/latest/download/latest.json", {200, json});
    }

    // Publishes `package` at /pkg with `signature` in a manifest for version 0.7.0.
    void publish(const std::string& package, const std::string& signature, route package_route = {}) {
        // The body and content type overwrite those fields of the given route, so callers pass
        // only a status or a fault such as cut_short.
        package_route.body = package;
        package_route.content_type = "application/octet-stream";
        w().server.set("/pkg", package_route);
        // The package is listed only under linux-x86_64-bin in the platforms map; one error row
        // shows this key is tried before linux-x86_64.
        nlohmann::json m = {
            {"version", "0.7.0"},
            {"platforms", {{"linux-x86_64-bin", {{"url", w().server.url("/pkg")}, {"signature", signature}}}}}};
        serve_manifest(m.dump());
    }

    std::string check_answer() {
        auto r = check_for_updates(host());
        // Success and failure fold into one string, so each row can compare either kind of answer
        // with a single EXPECT_EQ.
        return r ? r->dump() : "error: " + r.message();
    }

    // The program is untouched, nothing else was left beside it and no restart was asked for.
    void expect_nothing_installed() {
        EXPECT_EQ(read_file(m_program), m_old);
        // Exactly one entry, the program, means no staged or temporary file was left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path), fs::directory_iterator()), 1);
        EXPECT_EQ(m_restarts, 0);
        EXPECT_EQ(m_out.str(), "");
    }

    temp_dir m_dir;
    fs::path m_program;
    // The two contents differ, so read_file shows which one is installed; the new one is built
    // from 200000 characters.
    const std::string m_old = fake_executable("running 0.6.0");
    const std::string m_new = fake_executable(std::string(200000, '7'));
    std::vector<std::string> m_emitted;
    int m_restarts = 0;
    stream_capture m_out, m_err;
};

} // namespace

TEST_F(UpdateFlows, OffersOnlyGreaterVersions) {
    const std::string not_available = R"({"available":false,"currentVersion":"0.6.0","latestVersion":null})";
    struct row {
        const char* version;
        std::string answer;
    };
    // A leading v is dropped, even twice as in vv1.0.0, and a pre-release of the running version
    // counts as older.
    const row rows[] = {
        {"0.6.0", not_available},
        {"v0.6.0", not_available},
        {"0.5.9", not_available},
        {"0.6.0-rc.1", not_available}, // a pre-release comes before its release
        {"v0.7.0", R"({"available":true,"currentVersion":"0.6.0","latestVersion":"0.7.0"})"},
        {"vv1.0.0", R"({"available":true,"currentVersion":"0.6.0","latestVersion":"1.0.0"})"},
        {"0.6.1-beta.2", R"({"available":true,"currentVersion":"0.6.0","latestVersion":"0.6.1-beta.2"})"},
        // Build metadata is compared last: it orders after the same version without it.
        {"0.6.0+build.5", R"({"available":true,"currentVersion":"0.6.0","latestVersion":"0.6.0+build.5"})"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.version);
        // This manifest puts url and signature at the top level instead of under platforms; the
        // check accepts that form too.
        serve_manifest(
            nlohmann::json({{"version", r.version}, {"url", w().server.url("/pkg")}, {"signature", "s"}}).dump());
        EXPECT_EQ(check_answer(), r.answer);
        // When nothing newer is offered, install_update refuses with a fixed message instead of
        // downloading.
        if (r.answer == not_available) {
            auto installed = install_update(host());
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.message(), "No update is currently available.");
        }
    }
    expect_nothing_installed();

    // The last request is the check's manifest fetch: it asks for JSON and names the running
    // version in its user agent.
    const auto seen = w().server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().accept, "application/json");
    EXPECT_EQ(seen.back().user_agent, "vexlorin-updater/0.6.0");
}

TEST_F(UpdateFlows, EndpointAnswersThatOfferNothingOrFail) {
    const std::string status_error = "update endpoint did not respond with a successful status code";
    struct row {
        const char* name;
        route answer;
        std::string check; // the answer, or "error: " and the text
    };
    // A 204 answer means no update and is not an error. 500 and 404 fail even when they carry a
    // body, and a 200 answer fails when it is not JSON or lists no package for this platform.
    const row rows[] = {
        {"204", {204}, R"({"available":false,"currentVersion":"0.6.0","latestVersion":null})"},
        {"500", {500, "oops", "text/plain"}, "error: " + status_error},
        {"404", {404, "", "text/plain"}, "error: " + status_error},
        {"invalid JSON",
         {200, "{not json"},
         "error: failed to deserialize update response: parse error at line 1, column 3: "},
        {"no package for this platform",
         {200, R"({"version":"0.7.0","platforms":{"darwin-aarch64":{"url":"https://x/p","signature":"s"}}})"},
         "error: the release manifest has no package for this platform (looked for linux-x86_64-bin, linux-x86_64)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        w().server.set("/releases/latest/download/latest.json", r.answer);
        // starts_with is used because the parse error text goes on past the column number.
        EXPECT_TRUE(check_answer().starts_with(r.check)) << check_answer();
        auto installed = install_update(host());
        ASSERT_FALSE(installed);
        // install_update reports the same text without the "error: " prefix that check_answer
        // adds, or the no-update message in the 204 case.
        const std::string expected =
            r.check.starts_with("error: ") ? r.check.substr(7) : "No update is currently available.";
        EXPECT_TRUE(installed.message().starts_with(expected)) << installed.message();
    }
    expect_nothing_installed();

    // The start-up check writes its failure to standard error and tells nobody.
    w().server.set("/releases/latest/download/latest.json", {500, "oops", "text/plain"});
    // startup_update_check returns nothing, so its failure shows only in the captured error
    // stream, and no version is emitted.
    startup_update_check(host());
    EXPECT_EQ(m_err.str(), "startup update check failed: " + status_error + "\n");
    EXPECT_TRUE(m_emitted.empty());
}

TEST_F(UpdateFlows, StartupCheckEmitsTheOfferedVersion) {
    publish(m_new, base64(w().key.sign(m_new)));
    startup_update_check(host());
    // The offered version is emitted as JSON, so the recorded dump includes its quotes.
    EXPECT_EQ(m_emitted, std::vector<std::string>{"\"0.7.0\""});
    EXPECT_EQ(m_err.str(), "");

    // A manifest with the running version emits nothing more, so the count stays at one.
    serve_manifest(R"({"version":"0.6.0","url":"https://x/p","signature":"s"})");
    startup_update_check(host());
    EXPECT_EQ(m_emitted.size(), 1u);

    auto broken = host();
    // A key setting that is not a minisign public key makes updater creation fail, and each flow
    // reports that failure.
    broken.settings.pubkey = "bm90IGEga2V5";
    startup_update_check(broken);
    EXPECT_EQ(m_err.str(), "updater init failed: the updater's public key is not a minisign public key: expected a "
                           "comment line and a key line\n");
    // The same creation failure is the commands' answer, unchanged.
    EXPECT_EQ(check_for_updates(broken).message(),
              "the updater's public key is not a minisign public key: expected a comment line and a key line");
    EXPECT_EQ(install_update(broken).message(),
              "the updater's public key is not a minisign public key: expected a comment line and a key line");
    expect_nothing_installed();
}

TEST_F(UpdateFlows, InstallsAVerifiedPackageAndRestarts) {
    struct row {
        const char* name;
        std::string signature;
    };
    // The same package is signed in both signature forms; the second argument of sign selects the
    // legacy form.
    const row rows[] = {
        {"prehashed", base64(w().key.sign(m_new))},
        {"legacy", base64(w().key.sign(m_new, true))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts again from the old program with mode 0755, and the check below shows the
        // installed file has that mode too.
        write_file(m_program, m_old);
        ::chmod(m_program.c_str(), 0755);
        m_restarts = 0;
        publish(m_new, r.signature);
        auto installed = install_update(host());
        ASSERT_TRUE(installed) << installed.message();
        EXPECT_EQ(read_file(m_program), m_new);
        EXPECT_EQ(fs::status(m_program).permissions(), static_cast<fs::perms>(0755));
        EXPECT_EQ(m_restarts, 1);
    }
    // Each successful install writes one line to the output stream before asking for a restart.
    EXPECT_EQ(m_out.str(), "update installed, restarting app\nupdate installed, restarting app\n");
    m_restarts = 0;
    // Release hosts answer package addresses with a redirect to the file.
    write_file(m_program, m_old);
    // The package address answers 302 with a Location pointing to /pkg, and the install follows
    // it.
    w().server.set("/download/latest", {.status = 302, .location = w().server.url("/pkg")});
    serve_manifest(nlohmann::json({{"version", "0.7.0"},
                                   {"url", w().server.url("/download/latest")},
                                   {"signature", base64(w().key.sign(m_new))}})
                       .dump());
    ASSERT_TRUE(install_update(host()));
    EXPECT_EQ(read_file(m_program), m_new);

    // The last request is the redirected package fetch: it asks for an octet stream with the
    // updater's user agent.
    const auto seen = w().server.requests();
    EXPECT_EQ(seen.back().path, "/pkg");
    EXPECT_EQ(seen.back().accept, "application/octet-stream");
    EXPECT_EQ(seen.back().user_agent, "vexlorin-updater/0.6.0");
}

TEST_F(UpdateFlows, NothingIsInstalledUnlessThePackageVerifies) {
    const std::string prefix = "failed to download and install update: ";
    // good is the signature text before base64, so its trusted comment can be edited; the 14
    // replaced characters are exactly "vexlorin 0.7.0".
    const std::string good = w().key.sign(m_new);
    std::string tampered_comment = good;
    tampered_comment.replace(tampered_comment.find("vexlorin 0.7.0"), 14, "vexlorin 0.7.1");
    struct row {
        const char* name;
        std::string signature;
        route package;
        std::string error;
    };
    // Rows whose message goes on with details such as a key id or a byte count are matched by
    // prefix only.
    const row rows[] = {
        {"signed by another key", base64(w().stranger.sign(m_new)), {}, prefix + "the update was signed with key "},
        {"signature of another file",
         base64(w().key.sign(m_old)),
         {},
         prefix + "the update signature does not match the downloaded package"},
        {"tampered trusted comment",
         base64(tampered_comment),
         {},
         prefix + "the trusted comment of the update signature does not verify"},
        {"not a signature", "c2lnbmF0dXJl", {}, prefix + "the update signature is not a minisign signature: "},
        {"download cut short",
         base64(good),
         {.cut_short = true},
         prefix + "the answer from " + w().server.url("/pkg") + " ended after "},
        {"download answered 404",
         base64(good),
         {.status = 404},
         prefix + "Download request failed with status: 404 Not Found"},
        {"download answered 503",
         base64(good),
         {.status = 503},
         prefix + "Download request failed with status: 503 Service Unavailable"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The row's route supplies any fault, such as a short body or an error status, while
        // publish fills in the package bytes.
        publish(m_new, r.signature, r.package);
        auto installed = install_update(host());
        ASSERT_FALSE(installed);
        EXPECT_TRUE(installed.message().starts_with(r.error)) << installed.message();
        // The check runs after every row, so a failure that left a staged file or touched the
        // program is caught at that row.
        expect_nothing_installed();
    }

    // A redirect away from HTTPS is not followed.
    w().server.set("/insecure", {.status = 302, .location = "http://127.0.0.1:9/pkg"});
    serve_manifest(
        nlohmann::json({{"version", "0.7.0"}, {"url", w().server.url("/insecure")}, {"signature", base64(good)}})
            .dump());
    EXPECT_EQ(install_update(host()).message(),
              prefix + "refusing to follow a redirect away from HTTPS for " + w().server.url("/insecure"));
    expect_nothing_installed();

    // A package address that is not HTTPS is never fetched.
    serve_manifest(
        nlohmann::json({{"version", "0.7.0"}, {"url", "http://127.0.0.1:9/pkg"}, {"signature", base64(good)}}).dump());
    // A package URL that is not HTTPS is refused before any connection, with the URL in the
    // message.
    EXPECT_EQ(install_update(host()).message(),
              prefix + "refusing to download over a connection that is not HTTPS: http://127.0.0.1:9/pkg");
    expect_nothing_installed();
}

TEST_F(UpdateFlows, ThePackageMustBeSignedForTheOfferedNewerRelease) {
    const std::string prefix = "failed to download and install update: ";
    // A genuine package of an older release, with its genuine signature.
    const std::string older = fake_executable("release 0.5.0");
    struct row {
        const char* name;
        const char* manifest_version;
        std::string package;
        std::string trusted_comment;
        std::string error; // empty: installed
    };
    // Each row signs the package with its own trusted comment. The comment must name this program
    // and a version that equals the manifest's version once a leading v is dropped; an empty error
    // means the install succeeds.
    const row rows[] = {
        {"older release behind a newer manifest version", "9.9.9", older, "vexlorin 0.5.0",
         prefix + "the update signature is for version 0.5.0, but the release manifest offers version 9.9.9"},
        {"running release behind a newer manifest version", "0.7.0", older, "vexlorin 0.6.0",
         prefix + "the update signature is for version 0.6.0, but the release manifest offers version 0.7.0"},
        {"signed without naming a release", "0.7.0", m_new, "timestamp:1700000000\tfile:vexlorin",
         prefix + "the update signature does not name the release it was made for (trusted comment: "
                  "\"timestamp:1700000000\tfile:vexlorin\")"},
        {"another program's release", "0.7.0", m_new, "othertool 0.7.0",
         prefix + "the update signature does not name the release it was made for (trusted comment: "
                  "\"othertool 0.7.0\")"},
        {"a release that is not a version", "0.7.0", m_new, "vexlorin latest",
         prefix + "the update signature does not name the release it was made for (trusted comment: "
                  "\"vexlorin latest\")"},
        {"pre-release named, release offered", "0.7.0", m_new, "vexlorin 0.7.0-rc.1",
         prefix + "the update signature is for version 0.7.0-rc.1, but the release manifest offers version 0.7.0"},
        {"matching release", "0.7.0", m_new, "vexlorin 0.7.0", ""},
        {"matching release, written with a v", "v0.8.1", m_new, "vexlorin v0.8.1", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(m_program, m_old);
        m_restarts = 0;
        w().server.set("/pkg", {200, r.package, "application/octet-stream"});
        serve_manifest(nlohmann::json({{"version", r.manifest_version},
                                       {"url", w().server.url("/pkg")},
                                       {"signature", base64(w().key.sign(r.package, false, r.trusted_comment))}})
                           .dump());
        // Counting requests first lets a refusal prove that exactly one more request, the manifest
        // fetch, was made and the package was not.
        const auto fetched_before = w().server.requests().size();
        auto installed = install_update(host());
        if (r.error.empty()) {
            ASSERT_TRUE(installed) << installed.message();
            EXPECT_EQ(read_file(m_program), r.package);
            EXPECT_EQ(m_restarts, 1);
        } else {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.message(), r.error);
            EXPECT_EQ(read_file(m_program), m_old);
            EXPECT_EQ(m_restarts, 0);
            // Refused from the signature alone: the package was never fetched.
            const auto seen = w().server.requests();
            ASSERT_EQ(seen.size(), fetched_before + 1);
            EXPECT_NE(seen.back().path, "/pkg");
        }
    }

    // The signed release must also be newer than the running one, even when
    // something else than the check offers it.
    write_file(m_program, m_old);
    // Calling the updater directly offers a release without going through the version check, to
    // show that the signature's version is still compared with the running one.
    auto u = updater::create(host().settings);
    ASSERT_TRUE(u);
    const std::string same = fake_executable("release 0.6.0");
    w().server.set("/pkg", {200, same, "application/octet-stream"});
    release offered{.version = *vexlorin::manifest::parse_version("0.6.0"),
                    .url = w().server.url("/pkg"),
                    .signature = base64(w().key.sign(same, false, "vexlorin 0.6.0"))};
    // Both callbacks are left empty, so the download runs without reporting progress.
    auto installed = u->download_and_install(offered, {}, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message(),
              "the update signature is for version 0.6.0, which is not newer than the running version 0.6.0");
    EXPECT_EQ(read_file(m_program), m_old);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path), fs::directory_iterator()), 1);
}

TEST_F(UpdateFlows, ThePackageIsWrittenBesideTheProgramAsItArrivesAndCheckedFromThere) {
    // Both kinds of signature, and a package whose bytes do not match its signature.
    const std::string package = fake_executable(std::string(3 << 20, 'p'));
    for (const bool prehashed : {true, false}) {
        for (const bool tampered : {false, true}) {
            SCOPED_TRACE(std::string(prehashed ? "prehashed" : "legacy") + (tampered ? ", tampered" : ""));
            write_file(m_program, m_old);
            std::string served = package;
            // Flipping the lowest bit of the middle byte keeps the size the same but breaks the
            // signature match.
            if (tampered) served[served.size() / 2] ^= 1;
            w().server.set("/pkg", {200, served, "application/octet-stream"});
            auto u = updater::create(host().settings);
            ASSERT_TRUE(u);
            release offered{.version = *vexlorin::manifest::parse_version("0.7.0"),
                            .url = w().server.url("/pkg"),
                            .signature = base64(w().key.sign(package, !prehashed, "vexlorin 0.7.0"))};
            // While the download runs, what has arrived is in a file beside the program.
            std::uint64_t received = 0, largest_staged = 0;
            // After each chunk the callback finds the largest file beside the program, showing the
            // package is staged there while it downloads.
            auto installed = u->download_and_install(offered,
                                                     [&](std::size_t chunk, std::optional<std::uint64_t>) {
                                                         received += chunk;
                                                         for (const auto& entry : fs::directory_iterator(m_dir.path)) {
                                                             if (entry.path() != m_program)
                                                                 largest_staged = std::max<std::uint64_t>(
                                                                     largest_staged, fs::file_size(entry.path()));
                                                         }
                                                     },
                                                     {});
            EXPECT_EQ(received, served.size());
            // The staged file must hold all but at most 64 KiB of the body at the last callback;
            // the test allows that much still unwritten.
            EXPECT_GE(largest_staged, served.size() - 64 * 1024);
            if (tampered) {
                ASSERT_FALSE(installed);
                EXPECT_EQ(installed.message(), "the update signature does not match the downloaded package");
                EXPECT_EQ(read_file(m_program), m_old);
            } else {
                ASSERT_TRUE(installed) << installed.message();
                EXPECT_EQ(read_file(m_program), package);
            }
            // Only the program remains: the staged file was renamed over it or removed.
            EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path), fs::directory_iterator()), 1);
        }
    }
}

TEST_F(UpdateFlows, CertificateLocationsDefaultOnlyWhenUnset) {
    const std::string test_ca = g_world->ca.ca_cert.string();
    // With both variables unset, the flow fills in the system defaults, and the system store does
    // not trust the test CA.
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    // The system store does not trust the test CA: the check fails at TLS.
    auto untrusted = check_for_updates(host());
    EXPECT_FALSE(untrusted);
    EXPECT_STREQ(getenv("SSL_CERT_FILE"), "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_STREQ(getenv("SSL_CERT_DIR"), "/etc/ssl/certs");

    setenv("SSL_CERT_FILE", test_ca.c_str(), 1);
    setenv("SSL_CERT_DIR", "/nonexistent", 1);
    // The offered version equals the running one, so a successful check here only shows that TLS
    // to the server worked.
    serve_manifest(R"({"version":"0.6.0","url":"u","signature":"s"})");
    EXPECT_TRUE(check_for_updates(host()));
    // Variables that were already set, even to a directory that does not exist, are left as they
    // are.
    EXPECT_EQ(getenv("SSL_CERT_FILE"), test_ca);
    EXPECT_STREQ(getenv("SSL_CERT_DIR"), "/nonexistent");
}

TEST_F(UpdateFlows, CertificateVariablesThatYieldNothingTrustNoServer) {
    // Named but unreadable: no fallback to the system store.
    const std::string before_file = getenv("SSL_CERT_FILE") ? getenv("SSL_CERT_FILE") : "";
    const char* before_dir = getenv("SSL_CERT_DIR");
    const std::string saved_dir = before_dir ? before_dir : "";
    setenv("SSL_CERT_FILE", (m_dir.path / "missing.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", (m_dir.path / "no-such-folder").c_str(), 1);
    serve_manifest(R"({"version":"0.6.0","url":"u","signature":"s"})");
    auto refused = check_for_updates(host());
    // Both variables are restored before the assertions, so a failing ASSERT does not leave later
    // tests with unreadable locations.
    setenv("SSL_CERT_FILE", before_file.c_str(), 1);
    if (before_dir) setenv("SSL_CERT_DIR", saved_dir.c_str(), 1);
    else unsetenv("SSL_CERT_DIR");
    ASSERT_FALSE(refused);
    // Named but unreadable locations fail with this message instead of widening trust to the
    // system store.
    EXPECT_EQ(refused.message(), "no trusted certificate could be loaded from SSL_CERT_FILE or SSL_CERT_DIR");
}
