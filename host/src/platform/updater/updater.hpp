#pragma once
// The updater: asks the update endpoint for the release manifest, offers a
// release newer than the running version, downloads its package, verifies
// it with minisign against the compiled public key and installs it.

#include "platform/result.hpp"
#include "platform/updater/https_fetch.hpp"
#include "platform/updater/minisign.hpp"
#include "version.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexlorin::updater {

struct updater_settings {
    std::vector<std::string> endpoints; // HTTPS addresses of the release manifest, tried in order
    std::string pubkey;                 // base64 of a minisign public-key file
    manifest::version current_version;
    std::filesystem::path install_target; // the executable an update replaces
};

struct release {
    manifest::version version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

inline constexpr std::size_t k_max_manifest_bytes = 1024 * 1024;
inline constexpr std::size_t k_max_package_bytes = 512 * 1024 * 1024;
// Whole-download limits: a server that keeps a connection alive with a byte
// now and then must not hold the updater's thread for ever. The package may
// stall for a minute at most, and must arrive whole within 20 minutes (the
// largest package at about 450 kB/s).
inline constexpr unsigned k_manifest_deadline_seconds = 60;
inline constexpr unsigned k_package_stall_seconds = 60;
inline constexpr unsigned k_package_deadline_seconds = 20 * 60;

class updater {
public:
    // Fails when there is no endpoint, an endpoint is not HTTPS or the key is
    // not a minisign public key.
    static result<updater> create(updater_settings settings);

    // nullopt when no newer release is offered.
    result<std::optional<release>> check() const;

    // Downloads the package, verifies it and installs it. Nothing is written
    // unless the signature verifies.
    result<void> download_and_install(const release& offered, const chunk_fn& on_chunk,
                                      const std::function<void()>& on_download_finished) const;

    std::string user_agent() const;

private:
    updater(updater_settings settings, minisign_public_key key) : m_settings(std::move(settings)), m_key(key) {}

    updater_settings m_settings;
    minisign_public_key m_key;
};

// Points the TLS trust store at the system bundle unless the environment
// already names one. The program calls it before any thread starts, so that
// no update check changes the environment while other threads read it.
void default_certificate_locations();

} // namespace vexlorin::updater
