#pragma once
// The URL scopes of a permitted plugin call: URL patterns for the HTTP client
// and the URL opener, and the mail links the opener refuses.

#include "capabilities.hpp"

#include <string_view>

namespace vexlorin {

// Whether `url` matches an allowed and no denied "url" pattern of the call's
// scopes. `*` and `**` match any run of characters; the scheme is compared
// without regard to case. A URL that does not parse matches nothing.
bool url_allowed(const manifest::plugin_access& access, std::string_view url);
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// Whether a "mailto:" URL must not reach the mail program: it holds a
// control character or NUL (encoded or not), or a field other than to, cc,
// bcc, subject, body and in-reply-to (some mail programs attach the local
// file that an "attach" field names), read as written and read again after
// percent-decoding. Field names are compared without regard to case. Other
// URLs are never refused here.
bool mailto_refused(std::string_view url);

} // namespace vexlorin
