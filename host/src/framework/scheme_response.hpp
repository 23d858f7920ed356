#pragma once
// The one way an answer leaves for a request of the host's own scheme (the
// asset table's pages and the bridge's binary road): status, headers and a
// body that is handed over, not copied. Main thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vexlorin {

using scheme_headers = std::vector<std::pair<std::string, std::string>>;

// A "Content-Type" header also becomes the response's content type.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const scheme_headers& headers,
                           std::vector<std::uint8_t> body);

} // namespace vexlorin
