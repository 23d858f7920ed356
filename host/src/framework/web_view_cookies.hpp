#pragma once
// The web view's own cookies. The page is served from the app's own scheme,
// which the engine takes as first party of nothing, so its rule against
// third-party cookies never applies: an image of another site could set a
// cookie that later loads carry. The window therefore keeps cookies of one
// site only, the identity-verification service's (its session rides on the
// page's credentialed requests to it), and none at all in a build without
// that service.

#include <string>
#include <string_view>

typedef struct _WebKitCookieManager WebKitCookieManager;

namespace vexlorin {

// The host part of `url`, lower-case; empty when `url` names none.
std::string cookie_site_of(std::string_view url);

// Whether a cookie of `domain` (as the cookie jar keeps it: a host, or a
// domain with a leading dot) belongs to the site `host`.
bool cookie_belongs_to(std::string_view domain, std::string_view host);

// Keeps only the cookies of `site` (see cookie_site_of) in `manager`, now and
// whenever the engine stores one; with an empty `site`, accepts none.
void restrict_web_view_cookies(WebKitCookieManager* manager, const std::string& site);

} // namespace vexlorin
