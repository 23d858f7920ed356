/*
 * Turns a status, a list of headers and a body vector into a WebKit URI scheme response and
 * finishes the request with it. The body moves into a heap vector that a GBytes wraps without
 * copying. A memory input stream reads from those bytes, and the response reports their exact
 * length.
 */
#include "framework/scheme_response.hpp"

#include "platform/glib_ptr.hpp"

#include <webkit2/webkit2.h>

namespace vexlorin {

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const scheme_headers& headers,
                           std::vector<std::uint8_t> body) {
    // The stream reads the vector itself; the bytes object frees it.
    auto* owned = new std::vector<std::uint8_t>(std::move(body));
    // The free function runs when the last reference to the bytes drops. The stream holds its own
    // reference, so that can happen after this function returns.
    bytes_ptr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned));
    const gsize length = g_bytes_get_size(bytes.get());
    g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    g_object_ptr<WebKitURISchemeResponse> reply(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
    // With a null reason phrase, the engine supplies its default text for the status.
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(status), nullptr);
    SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        soup_message_headers_append(fields, name.c_str(), value.c_str());
        // Names are matched without regard to ASCII case, so "content-type" also sets the content
        // type. The header stays in the list as well.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), fields); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

} // namespace vexlorin
