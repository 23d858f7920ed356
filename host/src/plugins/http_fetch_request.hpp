#pragma once
// The page's description of a request ("plugin:http|fetch" {clientConfig}),
// read into the HTTP client's request.

#include "platform/http/http_client.hpp"
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

namespace vexlorin::plugins {

// clientConfig: {method, url, headers: [[name, value], ...] or {name: value},
// data: bytes or null, maxRedirections}. Bytes that arrived over the bridge's
// binary road are taken, not copied.
result<http::http_request> fetch_request_from_json(nlohmann::json config);

} // namespace vexlorin::plugins
