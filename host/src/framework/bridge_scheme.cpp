// The bridge's binary road on the host's scheme: the request is checked for
// the token and the page before anything of its body is read.

#include "framework/application.hpp"
#include "framework/bridge.hpp"
#include "framework/bridge_call.hpp"
#include "framework/bridge_message.hpp"
#include "framework/scheme_response.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace vexlorin {
namespace bridge_call {
namespace {

// Answers one scheme request at most once. Each method returns early after the request has been
// released, so later replies are dropped. The destructor lets an unanswered request go without
// finishing it.
class scheme_sink final : public invoke_responder::sink {
public:
    explicit scheme_sink(WebKitURISchemeRequest* request)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~scheme_sink() override { release(); }
    scheme_sink(const scheme_sink&) = delete;
    scheme_sink& operator=(const scheme_sink&) = delete;

    void resolve_json(std::string json_text) override {
        if (!m_request) return;
        finish_scheme(m_request, 200, "application/json", json_text);
        release();
    }
    void resolve_bytes(std::vector<std::uint8_t> bytes) override {
        if (!m_request) return;
        finish_scheme(m_request, 200, "application/octet-stream", std::move(bytes));
        release();
    }
    // Failures use status 400 and also carry the error code's name in k_bridge_error_code_header,
    // so the code can be read apart from the message text.
    void reject(error failure) override {
        if (!m_request) return;
        const std::string& text = failure.message;
        finish_scheme_request(m_request, 400,
                              {{"Content-Type", "text/plain; charset=utf-8"},
                               {"Cache-Control", "no-store"},
                               {std::string(k_bridge_error_code_header), std::string(error_code_name(failure.code))}},
                              std::vector<std::uint8_t>(text.begin(), text.end()));
        release();
    }

private:
    void release() {
        // The pointer is nulled by exchange before the unref, so a second release, including the
        // destructor's, does nothing.
        if (m_request) g_object_unref(std::exchange(m_request, nullptr));
    }

    WebKitURISchemeRequest* m_request;
};

} // namespace

// Bridge answers are never cached.
void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type,
                   std::vector<std::uint8_t> body) {
    // Every bridge answer, success or failure, gets Cache-Control: no-store.
    finish_scheme_request(request, status, {{"Content-Type", content_type}, {"Cache-Control", "no-store"}},
                          std::move(body));
}

void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type, std::string_view text) {
    finish_scheme(request, status, content_type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Shared ownership lets the responder keep the sink alive past this call, until the asynchronous
// command answers.
std::shared_ptr<invoke_responder::sink> scheme_reply(WebKitURISchemeRequest* request) {
    return std::make_shared<scheme_sink>(request);
}

} // namespace bridge_call

void handle_bridge_request(WebKitURISchemeRequest* request, application& app) {
    using namespace bridge_call;
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Only a POST to k_bridge_path is a bridge call; anything else on this path gets a plain 404.
    if (!path || std::string_view(path) != k_bridge_path || !method || std::string_view(method) != "POST") {
        finish_scheme(request, 404, "text/plain; charset=utf-8", "not found");
        return;
    }
    // Nothing of the body is read before the call has shown the token from a
    // page of the host's own origin.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const std::string header_name(k_bridge_token_header);
    // Missing headers or a missing token header count as a failed token check.
    const char* presented = headers ? soup_message_headers_get_one(headers, header_name.c_str()) : nullptr;
    // A wrong token and a page not served by the host get the same k_invalid text, so the reply
    // does not say which check failed.
    if (!presented || !token_equals(presented, app.bridge_token()) ||
        !view_is_host_served(webkit_uri_scheme_request_get_web_view(request))) {
        finish_scheme(request, 400, "text/plain; charset=utf-8", k_invalid);
        return;
    }
    // A non-positive length is treated as unknown. Only an announced length over the limit is
    // refused here; the reader enforces the limit on the bytes it actually receives.
    const goffset length = soup_message_headers_get_content_length(headers);
    if (length > 0 && static_cast<std::uint64_t>(length) > k_bridge_max_call) {
        finish_scheme(request, 400, "text/plain; charset=utf-8", "the call's body is too large");
        return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        finish_scheme(request, 400, "text/plain; charset=utf-8", k_invalid);
        return;
    }
    // Zero tells the reader not to reserve space ahead.
    read_bulk_body(app, request, body, length > 0 ? static_cast<std::uint64_t>(length) : 0);
}

} // namespace vexlorin
