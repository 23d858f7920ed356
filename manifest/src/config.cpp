/*
 * Builds the configuration from the compiled constants and three macros that the build must
 * define; compilation stops with an error if any is missing. build_config passes the compiled page
 * policy through policy_admitting_service, which widens its connect-src with the identity
 * service's origin before the policy is stored.
 */
#include "config.hpp"

#include <stdexcept>

#ifndef VEXLORIN_UPDATE_ENDPOINT
#error "VEXLORIN_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef VEXLORIN_UPDATER_PUBKEY
#error "VEXLORIN_UPDATER_PUBKEY must be set by the build"
#endif
#ifndef VEXLORIN_IDENTITY_SERVICE_URL
#error "VEXLORIN_IDENTITY_SERVICE_URL must be set by the build (empty for none)"
#endif

namespace vexlorin::manifest {

std::string policy_admitting_service(std::string_view policy, std::string_view service_url) {
    // An empty address returns the policy without checking that it has a connect-src.
    if (service_url.empty()) return std::string(policy);
    const auto scheme_end = service_url.find("://");
    // Rejects text with no "://", such as a bare host name, and text that starts with "://" and so
    // has no scheme.
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        throw std::invalid_argument("the identity service address is not an absolute URL");
    }
    // The authority ends at the first '/', '?' or '#' after "://". With none, npos makes substr
    // keep the whole address. Either way the port stays and any path, query or fragment is cut
    // off.
    const auto authority_end = service_url.find_first_of("/?#", scheme_end + 3);
    const std::string_view origin = service_url.substr(0, authority_end);
    if (origin.size() == scheme_end + 3) throw std::invalid_argument("the identity service address names no host");

    constexpr std::string_view directive = "connect-src";
    std::size_t at = 0;
    // Walks the ';'-separated directives. A segment matches only when "connect-src" is followed by
    // a blank or by the segment's end, so a longer directive name that starts with it is passed
    // over.
    while (at < policy.size()) {
        std::size_t end = policy.find(';', at);
        if (end == std::string_view::npos) end = policy.size();
        std::size_t start = policy.find_first_not_of(' ', at);
        if (start < end && policy.substr(start, end - start).starts_with(directive) &&
            (start + directive.size() == end || policy[start + directive.size()] == ' ')) {
            // The origin goes right after the directive's last non-blank, so blanks before the ';'
            // and the rest of the policy keep their exact text.
            std::size_t last = policy.find_last_not_of(' ', end - 1);
            std::string out(policy.substr(0, last + 1));
            out += ' ';
            out += origin;
            out += policy.substr(last + 1);
            return out;
        }
        // After the last segment `end` equals the size, so `at` moves past it and the loop stops.
        at = end + 1;
    }
    throw std::invalid_argument("the page policy has no connect-src");
}

config build_config() {
    config c;
    c.product_name = std::string(k_product_name);
    auto v = parse_version(k_version_text);
    if (!v) throw std::runtime_error("compiled version is not a semantic version");
    c.version = *v;
    c.identifier = std::string(k_identifier);
    // May throw std::invalid_argument if the build's service address or the compiled policy does
    // not fit policy_admitting_service.
    c.content_security_policy = policy_admitting_service(k_content_security_policy, VEXLORIN_IDENTITY_SERVICE_URL);
    c.identity_service_url = VEXLORIN_IDENTITY_SERVICE_URL;
    c.updater.endpoints = {VEXLORIN_UPDATE_ENDPOINT};
    c.updater.pubkey = VEXLORIN_UPDATER_PUBKEY;
    return c;
}

} // namespace vexlorin::manifest
