#pragma once
// The HTTP client behind the page's "plugin:http|*" commands: libsoup 3 on a
// thread of its own, with a persistent cookie jar, TLS verified under the
// host's one trust rule (tls_trust.hpp), streamed bodies
// with read-ahead, cancellation, and a sweep that frees abandoned requests.
//
// A request goes: fetch (→ request id; sending starts at once) → send (→
// status, statusText, url, headers, body id) → read_body until the last byte
// of a chunk is 1. cancel and cancel_body end a request or body at any time.
// Several reads of one body may be in flight: they are answered in order, and
// reads behind the last chunk get only the end mark [1].

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlorin::http {

struct http_client_settings {
    std::filesystem::path cookie_file; // created when the client starts
    std::string user_agent;
    // How long a response may wait uncollected before its request is freed.
    std::chrono::milliseconds idle_limit = std::chrono::minutes(2);
    // How long a body may wait unread before it is cancelled: an unread body
    // holds one of the few connections to its host.
    std::chrono::milliseconds body_idle_limit = std::chrono::seconds(30);
    // Read-ahead: bytes buffered per body before reading pauses, and the most
    // bytes one read_body answers with.
    std::size_t buffer_limit = 8u << 20;
    std::size_t chunk_limit = 1u << 20;
    std::size_t max_open = 1024; // requests and bodies together
};

// Whether a URL (the first one or a redirect's target) may be requested.
using url_check = std::function<bool(const std::string& url)>;

// One request. The method and header names and values are checked by fetch.
struct http_request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const std::vector<std::uint8_t>> body; // null: none; kept for redirects that resend it
    std::optional<std::uint64_t> max_redirections;         // at most 20
    // Instead of `body`: a body read from a stream of `stream_length` bytes as
    // it is sent. It is opened once (it cannot be rewound), so a redirect that
    // would send it again fails; null answers from it fail the request.
    std::function<void*()> open_stream; // → a new GInputStream reference
    std::uint64_t stream_length = 0;
};

// The one answer to one call, from the client's own thread. A reply that is
// dropped unanswered (the client stopped) is never called.
template <typename T>
using http_reply = std::function<void(result<T>)>;

// Header bytes as the page's fetch has them: each byte one character (code
// point 0-255), written as UTF-8 for the JSON answer. A value in UTF-8 reaches
// the page byte for byte, as in a browser. (libsoup itself replaces bytes
// that are not UTF-8 with U+FFFD while it reads the headers; those arrive as
// that character's three bytes.)
std::string byte_string(std::string_view bytes);

// A token character string: the shape of methods and header names.
bool valid_header_name(const std::string& name);
// No line breaks or NUL.
bool valid_header_value(const std::string& value);

class http_client {
public:
    static result<std::unique_ptr<http_client>> start(http_client_settings settings);
    ~http_client();
    http_client(const http_client&) = delete;
    http_client& operator=(const http_client&) = delete;

    // → the request id; sending starts at once. The URL was checked by the
    // caller; `allowed` checks redirect targets.
    void fetch(http_request request, url_check allowed, http_reply<std::uint64_t> reply);
    // → {status, statusText, url, headers: [[name, value], ...], rid: body id};
    // texts as byte strings, without the Set-Cookie and Set-Cookie2 headers.
    void send(std::uint64_t rid, http_reply<nlohmann::json> reply);
    // → the next bytes of the body and one more byte, 1 after the last chunk.
    void read_body(std::uint64_t rid, http_reply<std::vector<std::uint8_t>> reply);
    void cancel(std::uint64_t rid, http_reply<void> reply);
    void cancel_body(std::uint64_t rid, http_reply<void> reply);

    // Reads the trust store now, on the client's thread, unless a request
    // has already read it; requests never wait for this call.
    void prepare_trust();

    // Requests and bodies currently held (for tests).
    std::size_t open_count() const;

    struct impl;

private:
    explicit http_client(std::unique_ptr<impl> state);
    std::unique_ptr<impl> m_impl;
};

} // namespace vexlorin::http
