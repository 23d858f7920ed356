// The body of a binary-road call: read in chunks up to the bridge's limit,
// then split into the JSON header and the binary values it references.

#include "framework/application.hpp"
#include "framework/bridge_call.hpp"
#include "framework/bridge_message.hpp"
#include "platform/glib_ptr.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace vexlorin::bridge_call {
namespace {

// The bytes after the header of a binary-road call. A value that spans all
// of them takes the buffer itself instead of a copy (large copies into fresh
// memory are slow).
struct call_payload {
    // The frame is held by reference, so the payload must not outlive the read's data vector.
    // start must not exceed the frame's size; finish_bulk checks this before building it. Example:
    // a 100-byte frame with start 14 gives total 86.
    call_payload(std::vector<std::uint8_t>& f, std::size_t s) : frame(f), start(s), total(f.size() - s) {}
    std::vector<std::uint8_t>& frame;
    std::size_t start;
    std::size_t total;
    // Set once the whole payload has been moved out of the frame. From then on, only zero-length
    // slices may be taken.
    bool taken = false;

    std::size_t size() const { return total; }
    // Only empty slices remain once the buffer was taken.
    bool available(std::size_t length) const { return !taken || length == 0; }
    // slice does no bounds check of its own; attach_bodies checks offset, length and available()
    // first. A reference spanning the whole payload erases the header bytes in front and hands the
    // vector itself over, so read->data is given away.
    std::vector<std::uint8_t> slice(std::size_t offset, std::size_t length) {
        if (length == 0) return {};
        if (offset == 0 && length == total && !taken) {
            taken = true;
            frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(start));
            return std::move(frame);
        }
        // Offsets are relative to the payload's start: with start 14, offset 10 and length 5, the
        // copy is frame bytes 24 to 28.
        const auto* p = frame.data() + start + offset;
        return std::vector<std::uint8_t>(p, p + length);
    }
};

// Replaces {"$body": [offset, length]} references with binary values. The
// arguments nest no deeper than the bridge's limit, so the recursion is
// bounded.
bool attach_bodies(nlohmann::json& value, call_payload& payload) {
    if (value.is_object()) {
        // Only an object whose single key is "$body" is a reference. An object with "$body" and
        // other keys is walked like any other object.
        if (value.size() == 1 && value.contains("$body")) {
            const auto& ref = value["$body"];
            // Both entries must be JSON unsigned integers, so negative or fractional numbers are
            // refused.
            if (!ref.is_array() || ref.size() != 2 || !ref[0].is_number_unsigned() || !ref[1].is_number_unsigned()) {
                return false;
            }
            const auto offset = ref[0].get<std::uint64_t>();
            const auto length = ref[1].get<std::uint64_t>();
            // Written as length > size - offset so the sum cannot overflow: with size 86 and
            // offset 80, a length of 10 exceeds 6 and is refused. Once the buffer has been taken,
            // any later non-empty reference fails here.
            if (offset > payload.size() || length > payload.size() - offset || !payload.available(length)) return false;
            value = nlohmann::json::binary(payload.slice(offset, length));
            return true;
        }
        for (auto& [k, v] : value.items()) {
            // Returns false at the first bad reference. References met earlier have already been
            // replaced.
            if (!attach_bodies(v, payload)) return false;
        }
    } else if (value.is_array()) {
        for (auto& v : value) {
            if (!attach_bodies(v, payload)) return false;
        }
    }
    return true;
}

struct bulk_read {
    application* app;
    WebKitURISchemeRequest* request;
    GInputStream* body;
    std::vector<std::uint8_t> data;
};

void finish_bulk(bulk_read* read) {
    application& app = *read->app;
    auto sink = scheme_reply(read->request);
    invoke_responder responder(sink);
    try {
        const auto& data = read->data;
        std::uint32_t head_length = 0;
        if (data.size() >= 4) {
            // The header length is a little-endian 32-bit prefix: bytes 0E 00 00 00 give 14, so
            // the JSON header occupies bytes 4 to 17.
            head_length = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                          std::uint32_t(data[3]) << 24;
        }
        if (data.size() < 4 || head_length > data.size() - 4) {
            responder.reject(k_invalid);
            return;
        }
        // The view points into read->data. It is only used by the parse below, before the payload
        // can move that vector out.
        const std::string_view head(reinterpret_cast<const char*>(data.data()) + 4, head_length);
        auto message = parse_call_text(head, k_bridge_max_call);
        invoke_request request;
        if (message.is_discarded() || !request_from_message(message, request)) {
            responder.reject(k_invalid);
            return;
        }
        // Binary values begin right after the header.
        call_payload payload(read->data, 4 + std::size_t(head_length));
        if (!attach_bodies(request.args, payload)) {
            responder.reject(k_invalid);
            return;
        }
        // Bytes given as the whole arguments are the call's body.
        if (request.args.is_binary()) {
            request.body = std::move(static_cast<std::vector<std::uint8_t>&>(request.args.get_binary()));
            request.args = nlohmann::json::object();
        }
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(read->request);
        // The token header was checked on arrival, but a local call also needs the token inside
        // the JSON header, together with a host-served page.
        request.local = token_matches(message, app.bridge_token()) && view_is_host_served(view);
        app.dispatch(std::move(request), responder);
    } catch (const std::exception& e) {
        // Any exception thrown while decoding is answered through the same responder as a
        // rejection.
        responder.reject(e.what());
    }
}

// Releases the read's references on the stream and the request, then deletes the read. Each ending
// path in on_bulk_chunk calls this once, after answering.
void free_bulk(bulk_read* read) {
    g_object_unref(read->body);
    g_object_unref(read->request);
    delete read;
}

// Declared ahead because on_bulk_chunk and read_bulk_chunk call each other.
void read_bulk_chunk(bulk_read* read);

// Each completed read either answers and frees, or appends the chunk and starts the next read.
// Only one read is outstanding at a time, and the bulk_read lives until the last one.
void on_bulk_chunk(GObject* source, GAsyncResult* res, gpointer data) {
    auto* read = static_cast<bulk_read*>(data);
    try {
        GError* raw = nullptr;
        GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &raw);
        g_error_ptr err(raw);
        // A null chunk means the read failed. It is answered with a plain 400, since no responder
        // exists yet.
        if (!chunk) {
            finish_scheme(read->request, 400, "text/plain; charset=utf-8",
                          "failed to read the call: " + error_text(err.get()));
            free_bulk(read);
            return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
        // A zero-size chunk marks the end of the stream, so the whole frame is decoded and
        // dispatched.
        if (size == 0) {
            g_bytes_unref(chunk);
            finish_bulk(read);
            free_bulk(read);
            return;
        }
        // Written as a subtraction so nothing can overflow; data never exceeds the limit because
        // of this check. With 127 MiB held, a 2 MiB chunk is refused.
        if (size > k_bridge_max_call - read->data.size()) {
            g_bytes_unref(chunk);
            finish_scheme(read->request, 400, "text/plain; charset=utf-8", "the call's body is too large");
            free_bulk(read);
            return;
        }
        read->data.insert(read->data.end(), bytes, bytes + size);
        g_bytes_unref(chunk);
        read_bulk_chunk(read);
    } catch (const std::exception& e) {
        finish_scheme(read->request, 400, "text/plain; charset=utf-8", e.what());
        free_bulk(read);
    }
}

void read_bulk_chunk(bulk_read* read) {
    // Asks for up to 1 MiB (1 << 20) per read, with no cancellable.
    g_input_stream_read_bytes_async(read->body, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_bulk_chunk, read);
}

} // namespace

void read_bulk_body(application& app, WebKitURISchemeRequest* request, GInputStream* body, std::uint64_t expected) {
    // Takes its own reference on the request so it outlives the handler while the reads run.
    auto* read = new bulk_read{&app, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, {}};
    // The announced length only reserves space; the caller has already refused lengths over
    // k_bridge_max_call. A longer actual body still grows the vector, up to the limit.
    if (expected > 0) read->data.reserve(static_cast<std::size_t>(expected));
    read_bulk_chunk(read);
}

} // namespace vexlorin::bridge_call
