#pragma once
// The release manifest the update endpoint serves (latest.json): the offered
// version and, per platform, the package address and its minisign signature.

#include "platform/result.hpp"
#include "version.hpp"

#include <span>
#include <string>
#include <string_view>

namespace vexlorin::updater {

struct release_manifest {
    manifest::version version;
    std::string notes;
    std::string pub_date;
    std::string url;       // the package for this platform
    std::string signature; // its minisign signature, as the manifest gives it
};

// Parses a manifest body and picks the first of `platform_keys` whose entry in
// "platforms" has both "url" and "signature" (or the top-level pair when
// "platforms" is absent). A body that is not a manifest fails with
// "failed to deserialize update response: " and the reason.
result<release_manifest> parse_release_manifest(std::string_view body, std::span<const std::string> platform_keys);

} // namespace vexlorin::updater
