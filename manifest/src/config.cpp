#include "config.hpp"

#include <stdexcept>

#ifndef VEXLORIN_UPDATE_ENDPOINT
#error "VEXLORIN_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef VEXLORIN_UPDATER_PUBKEY
#error "VEXLORIN_UPDATER_PUBKEY must be set by the build"
#endif

namespace vexlorin::manifest {

config build_config() {
    config c;
    c.product_name = std::string(k_product_name);
    auto v = parse_version(k_version_text);
    if (!v) throw std::runtime_error("compiled version is not a semantic version");
    c.version = *v;
    c.identifier = std::string(k_identifier);
    c.content_security_policy = std::string(k_content_security_policy);
    c.updater.endpoints = {VEXLORIN_UPDATE_ENDPOINT};
    c.updater.pubkey = VEXLORIN_UPDATER_PUBKEY;
    return c;
}

} // namespace vexlorin::manifest
