#include "platform/updater/updater.hpp"

#include "platform/updater/package_install.hpp"
#include "platform/updater/release_manifest.hpp"

#include <glib.h>

#include <cstdlib>
#include <mutex>

namespace vexlorin::updater {
namespace {

bool starts_with_https(std::string_view url) {
    return url.size() > 8 && g_ascii_strncasecmp(url.data(), "https://", 8) == 0;
}

// The release a signature was made for, from its trusted comment
// ("vexlorin 0.7.0", as releases are signed with minisign -t); the comment
// is covered by the signature, the manifest is not. Nothing when the comment
// does not name a release.
std::optional<manifest::version> signed_release(std::string_view comment) {
    constexpr std::string_view blanks = " \t";
    auto word = [&]() {
        const auto start = comment.find_first_not_of(blanks);
        if (start == std::string_view::npos) return std::string_view();
        comment.remove_prefix(start);
        const auto end = comment.find_first_of(blanks);
        const auto w = comment.substr(0, end);
        comment.remove_prefix(w.size());
        return w;
    };
    if (word() != "vexlorin") return std::nullopt;
    auto version = word();
    while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
    return manifest::parse_version(version);
}

// A package is accepted only for the release its signature names, and only
// when that release is newer than the running program: a genuine older
// package behind a manifest that claims a newer version is refused.
result<void> check_signed_release(const minisign_signature& sig, const manifest::version& offered,
                                  const manifest::version& running) {
    const auto signed_for = signed_release(sig.trusted_comment);
    if (!signed_for) {
        return fail("the update signature does not name the release it was made for (trusted comment: \"" +
                    sig.trusted_comment + "\")");
    }
    if (manifest::compare_versions(*signed_for, offered) != 0) {
        return fail("the update signature is for version " + signed_for->to_string() +
                    ", but the release manifest offers version " + offered.to_string());
    }
    if (manifest::compare_versions(*signed_for, running) <= 0) {
        return fail("the update signature is for version " + signed_for->to_string() +
                    ", which is not newer than the running version " + running.to_string());
    }
    return {};
}

} // namespace

// Environment changes are serialised among updaters.
void default_certificate_locations() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!std::getenv("SSL_CERT_FILE")) g_setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", FALSE);
    if (!std::getenv("SSL_CERT_DIR")) g_setenv("SSL_CERT_DIR", "/etc/ssl/certs", FALSE);
}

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
                                 .max_body = k_max_manifest_bytes,
                                 .deadline_seconds = k_manifest_deadline_seconds});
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
    // Which release the package is, is settled before anything is fetched.
    if (auto r = verify_trusted_comment(m_key, *signature); !r) return r;
    if (auto r = check_signed_release(*signature, offered.version, m_settings.current_version); !r) return r;
    // The package goes to a file beside the program it replaces, as it
    // arrives, and is checked from there: it is never held in memory.
    auto staged = staged_package::create(m_settings.install_target);
    if (!staged) return staged.failure();
    default_certificate_locations();
    auto answer = https_get({.url = offered.url,
                             .accept = "application/octet-stream",
                             .user_agent = user_agent(),
                             .max_body = k_max_package_bytes,
                             .deadline_seconds = k_package_deadline_seconds,
                             .stall_seconds = k_package_stall_seconds,
                             .on_chunk = on_chunk,
                             .sink = [&](std::span<const std::uint8_t> bytes) { return staged->append(bytes); }});
    if (!answer) return fail(answer.message());
    if (answer->status < 200 || answer->status > 299) {
        return fail("Download request failed with status: " + answer->status_text);
    }
    if (on_download_finished) on_download_finished();
    if (auto verified = verify_signature_of_file(m_key, *signature, staged->fd(), staged->size()); !verified)
        return verified;
    return staged->install();
}

} // namespace vexlorin::updater
