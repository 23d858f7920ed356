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

// Whether a "mailto:" URL must not reach the mail program. Its query is read
// as written: fields split at "&", each name and value percent-decoded on its
// own. Refused: a field other than to, cc, bcc, subject, body and
// in-reply-to (names compared decoded and without regard to case; some mail
// programs attach the local file that an "attach" field names), also one
// that starts at a ";" or a further "?" inside a value; a control character
// or NUL, encoded or not, except encoded line breaks and tabs in the subject
// and the body; and in the recipients (before the "?" and in to, cc, bcc,
// in-reply-to) a field that only appears once the text is decoded, once or
// more often. Other URLs are never refused here.
bool mailto_refused(std::string_view url);

} // namespace vexlorin
