#pragma once
// HTTPS GET for the updater (libsoup 3), blocking the calling thread, under
// the host's one trust rule (tls_trust.hpp).

#include "platform/result.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexlorin::updater {

// Called per received chunk with its length and the total announced by
// Content-Length, when there is one.
using chunk_fn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

struct fetch_request {
    std::string url;
    std::string accept;
    std::string user_agent;
    std::size_t max_body = 0;        // larger bodies fail
    unsigned timeout_seconds = 30;   // per connect, read or write
    unsigned deadline_seconds = 120; // the whole request, from connecting to the last byte
    unsigned stall_seconds = 0;      // this long without a byte of the body (or the answer) fails; 0: no limit
    chunk_fn on_chunk;
    // When set, the body's bytes go here as they arrive instead of into the
    // response; a failure ends the request with its text.
    std::function<result<void>(std::span<const std::uint8_t>)> sink;
};

struct fetch_response {
    unsigned status = 0;
    std::string status_text;        // "404 Not Found"
    std::vector<std::uint8_t> body; // read only for 2xx answers, and only without a sink
    std::uint64_t body_size = 0;    // bytes received
};

// Fails on transport errors, non-HTTPS addresses (also after a redirect),
// bodies over the limit or cut short, and requests that outlast their
// deadline; any HTTP status is a response.
result<fetch_response> https_get(const fetch_request& request);

} // namespace vexlorin::updater
