/*
 * Tests how trust anchors are gathered from SSL_CERT_FILE and SSL_CERT_DIR: which PEM text comes
 * from each combination of file and directory, and when the trust database uses the TLS backend's
 * own store. scoped_env sets or clears each variable for one loop iteration and afterwards puts
 * back the value it found. The fixture gives each test a fresh temporary directory and removes it
 * afterwards.
 */
#include "platform/http/tls_trust.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace vexlorin;

namespace {

// Sets or clears an environment variable for one scope.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : m_name(name) {
        // The old value is copied into a string, because the pointer from getenv need not stay
        // valid after the setenv below.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~scoped_env() {
        // Restoring the earlier value, rather than always unsetting, keeps a variable set outside
        // the test intact for later tests.
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed in
    // these tests do.
    const char* m_name;
    std::optional<std::string> m_old;
};

const char* k_pem_a = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
const char* k_pem_b = "-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----\n";

class TlsTrust : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vexlorin-trust-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, which is why tmpl is a writable array and not a
        // string literal.
        m_dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
};

} // namespace

TEST_F(TlsTrust, ComesFromTheCertificateVariables) {
    std::filesystem::create_directories(m_dir / "certs");
    std::ofstream(m_dir / "ca.pem") << k_pem_a;
    std::ofstream(m_dir / "certs/b.pem") << k_pem_b;
    std::ofstream(m_dir / "certs/readme.txt") << "not a certificate";
    // A hash link names b.pem a second time: it is read once.
    std::filesystem::create_symlink("b.pem", m_dir / "certs/0a1b2c3d.0");
    const auto file = (m_dir / "ca.pem").string();
    const auto dir = (m_dir / "certs").string();
    struct Case {
        const char* file;
        const char* dir;
        std::string expected;
    };
    // In each row the file's text comes before the directory's. readme.txt adds nothing, and a
    // missing file yields an empty string rather than an error.
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {file.c_str(), nullptr, k_pem_a},
        {nullptr, dir.c_str(), k_pem_b},
        {file.c_str(), dir.c_str(), std::string(k_pem_a) + k_pem_b},
        {"/nonexistent.pem", nullptr, ""},
    };
    for (const auto& c : cases) {
        scoped_env f("SSL_CERT_FILE", c.file), d("SSL_CERT_DIR", c.dir);
        EXPECT_EQ(trust_anchors_from_environment(), c.expected)
            << (c.file ? c.file : "-") << " " << (c.dir ? c.dir : "-");
    }
}

TEST_F(TlsTrust, VariablesThatYieldNothingFailInsteadOfWideningToTheSystemStore) {
    {
        scoped_env f("SSL_CERT_FILE", nullptr), d("SSL_CERT_DIR", nullptr);
        auto system = trust_database_from_environment();
        ASSERT_TRUE(system);
        // With both variables unset, the result is a success holding a null database, meaning the
        // TLS backend's own store.
        EXPECT_EQ(system->get(), nullptr); // the TLS backend's own store
    }
    std::ofstream(m_dir / "readme.txt") << "not a certificate";
    const auto dir = m_dir.string();
    // Each pair names a file, a directory or both, and none holds a loadable certificate: the
    // directory contains only readme.txt.
    const char* unloadable[][2] = {
        {"/nonexistent.pem", nullptr}, {nullptr, dir.c_str()}, {"/nonexistent.pem", dir.c_str()}};
    for (const auto& c : unloadable) {
        scoped_env f("SSL_CERT_FILE", c[0]), d("SSL_CERT_DIR", c[1]);
        auto none = trust_database_from_environment();
        ASSERT_FALSE(none);
        EXPECT_EQ(none.message(), "no trusted certificate could be loaded from SSL_CERT_FILE or SSL_CERT_DIR");
        EXPECT_EQ(none.code(), error_code::unavailable);
    }
}
