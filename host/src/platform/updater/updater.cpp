#include "platform/updater/updater.hpp"

#include "platform/updater/package_install.hpp"
#include "platform/updater/release_manifest.hpp"

#include <glib.h>

#include <cstdlib>
#include <mutex>

namespace vexlorin::updater {
namespace {

// Points the TLS trust store at the system bundle unless the environment
// already names one. Environment changes are serialised among updaters.
void default_certificate_locations() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!std::getenv("SSL_CERT_FILE")) g_setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", FALSE);
    if (!std::getenv("SSL_CERT_DIR")) g_setenv("SSL_CERT_DIR", "/etc/ssl/certs", FALSE);
}

bool starts_with_https(std::string_view url) {
    return url.size() > 8 && g_ascii_strncasecmp(url.data(), "https://", 8) == 0;
}

} // namespace

result<updater> updater::create(updater_settings settings) {
    if (settings.endpoints.empty()) return fail("the updater has no update endpoint");
    for (const auto& endpoint : settings.endpoints) {
        if (!starts_with_https(endpoint)) return fail("the update endpoint is not an HTTPS address: " + endpoint);
    }
    auto key = decode_public_key(settings.pubkey);
    if (!key) return fail(key.message());
    return updater(std::move(settings), *key);
}

std::string updater::user_agent() const { return "vexlorin-updater/" + m_settings.current_version.to_string(); }

result<std::optional<release>> updater::check() const {
    default_certificate_locations();
    const auto keys = platform_keys();
    std::optional<error> last_failure;
    for (const auto& endpoint : m_settings.endpoints) {
        auto answer = https_get({.url = endpoint,
                                 .accept = "application/json",
                                 .user_agent = user_agent(),
                                 .max_body = k_max_manifest_bytes});
        if (!answer) {
            last_failure = fail(answer.message());
            continue;
        }
        if (answer->status == 204) return std::optional<release>();
        if (answer->status < 200 || answer->status > 299) {
            last_failure = fail("update endpoint did not respond with a successful status code");
            continue;
        }
        const std::string_view body(reinterpret_cast<const char*>(answer->body.data()), answer->body.size());
        auto parsed = parse_release_manifest(body, keys);
        if (!parsed) return fail(parsed.message());
        if (manifest::compare_versions(parsed->version, m_settings.current_version) <= 0) {
            return std::optional<release>();
        }
        return std::optional<release>(release{
            .version = std::move(parsed->version),
            .notes = std::move(parsed->notes),
            .pub_date = std::move(parsed->pub_date),
            .url = std::move(parsed->url),
            .signature = std::move(parsed->signature),
        });
    }
    return *last_failure;
}

result<void> updater::download_and_install(const release& offered, const chunk_fn& on_chunk,
                                           const std::function<void()>& on_download_finished) const {
    // The signature is read before anything is fetched: a malformed one fails early.
    auto signature = parse_signature(offered.signature);
    if (!signature) return fail(signature.message());
    default_certificate_locations();
    auto answer = https_get({.url = offered.url,
                             .accept = "application/octet-stream",
                             .user_agent = user_agent(),
                             .max_body = k_max_package_bytes,
                             .on_chunk = on_chunk});
    if (!answer) return fail(answer.message());
    if (answer->status < 200 || answer->status > 299) {
        return fail("Download request failed with status: " + answer->status_text);
    }
    if (on_download_finished) on_download_finished();
    if (auto verified = verify_signature(m_key, *signature, answer->body); !verified) return verified;
    return install_executable(answer->body, m_settings.install_target);
}

} // namespace vexlorin::updater
