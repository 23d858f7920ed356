#include "framework/bridge.hpp"

#include "framework/application.hpp"
#include "framework/binary.hpp"
#include "framework/bridge_message.hpp"
#include "framework/scheme_response.hpp"
#include "platform/glib_ptr.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/random.h>
#include <utility>

namespace vexlorin {

// The page side (bridge.js), compiled in by the build (embed_text.cmake).
extern const std::string_view k_bridge_js;

namespace {

constexpr const char* k_handler = "vexlorin";
constexpr const char* k_invalid = "invalid bridge message";

constexpr std::string_view k_plugin_scripts_mark = "/*__PLUGIN_SCRIPTS__*/";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

bool token_matches(const nlohmann::json& message, const std::string& token) {
    const auto t = message.find("t");
    return t != message.end() && t->is_string() && token_equals(t->get_ref<const std::string&>(), token);
}

// Fills a request from a decoded message, taking its arguments; false when
// it is malformed.
bool request_from_message(nlohmann::json& message, invoke_request& request) {
    if (!message.is_object() || !message.contains("c") || !message["c"].is_string()) return false;
    request.command = message["c"].get<std::string>();
    if (message.contains("a")) request.args = std::move(message["a"]);
    if (message.contains("h") && message["h"].is_object()) {
        for (auto it = message["h"].begin(); it != message["h"].end(); ++it) {
            if (it.value().is_string()) request.headers[it.key()] = it.value().get<std::string>();
        }
    }
    return true;
}

bool view_is_host_served(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && is_host_served(uri);
}

// The length of a string value in UTF-16 units and its first `count` units as
// text, without converting the whole string (a long one takes seconds).
// UTF-8 never needs fewer bytes than UTF-16 units, so the length bounds the
// text from below.
std::pair<double, std::string> string_length_and_head(JSCValue* value, int count) {
    g_object_ptr<JSCValue> length(jsc_value_object_get_property(value, "length"));
    g_object_ptr<JSCValue> head(
        jsc_value_object_invoke_method(value, "slice", G_TYPE_INT, 0, G_TYPE_INT, count, G_TYPE_NONE));
    if (!length || !jsc_value_is_number(length.get()) || !head || !jsc_value_is_string(head.get())) return {-1, {}};
    g_char_ptr text(jsc_value_to_string(head.get()));
    return {jsc_value_to_double(length.get()), text ? text.get() : ""};
}

// Every reply travels as text through the engine's error reply, which takes a
// plain string: the host makes, holds and frees no JavaScript value or
// context. (A reply value must live in a JavaScript context; the engine frees
// its own after a few seconds without messages, and any context the host
// kept, its own or the engine's, made the engine's virtual machines crash
// when they were torn down.) An answer is marked with k_answer_mark, which no
// error text starts with.
constexpr char k_answer_mark = '\x01';

// Answers one script message. Lives and dies on the main thread (the
// responder hands it there); the engine's reply is let go as soon as it has
// been answered.
class script_reply final : public invoke_responder::sink {
public:
    explicit script_reply(WebKitScriptMessageReply* reply) : m_reply(webkit_script_message_reply_ref(reply)) {}
    ~script_reply() override { release(); }
    script_reply(const script_reply&) = delete;
    script_reply& operator=(const script_reply&) = delete;

    void resolve_json(std::string json_text) override {
        json_text.insert(0, {k_answer_mark, 'j'});
        send(json_text);
    }
    void resolve_bytes(std::vector<std::uint8_t> bytes) override {
        // The mark, "b" and the base64 text, encoded in place.
        std::string text(2 + (bytes.size() / 3 + 1) * 4 + 4, '\0');
        text[0] = k_answer_mark;
        text[1] = 'b';
        gint state = 0, save = 0;
        gsize n = g_base64_encode_step(bytes.data(), bytes.size(), FALSE, text.data() + 2, &state, &save);
        n += g_base64_encode_close(FALSE, text.data() + 2 + n, &state, &save);
        text.resize(2 + n);
        send(text);
    }
    void reject(std::string message) override {
        // The engine reads the text as UTF-8.
        if (!g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr)) {
            g_char_ptr valid(g_utf8_make_valid(message.data(), static_cast<gssize>(message.size())));
            message = valid.get();
        }
        if (!message.empty() && message[0] == k_answer_mark) message[0] = '?';
        send(message);
    }

private:
    void send(const std::string& text) {
        if (!m_reply) return;
        webkit_script_message_reply_return_error_message(m_reply, text.c_str());
        webkit_script_message_reply_unref(std::exchange(m_reply, nullptr));
    }
    void release() {
        if (m_reply) webkit_script_message_reply_unref(std::exchange(m_reply, nullptr));
    }

    WebKitScriptMessageReply* m_reply;
};

struct bridge_binding {
    application* app;
    WebKitWebView* view;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer user_data) {
    auto* binding = static_cast<bridge_binding*>(user_data);
    try {
        auto sink = std::make_shared<script_reply>(reply);
        invoke_responder responder(sink);
        try {
            if (!jsc_value_is_string(value)) {
                responder.reject(k_invalid);
                return TRUE;
            }
            // The token and the page decide how much text is read at all; a
            // call without them is small or refused.
            const std::string& token = binding->app->bridge_token();
            const auto [length, head] = string_length_and_head(value, static_cast<int>(token.size()) + 8);
            const bool trusted = text_carries_token(head, token) && view_is_host_served(binding->view);
            const std::size_t limit = trusted ? k_bridge_max_call : k_bridge_max_anonymous;
            if (length < 0 || length > static_cast<double>(limit)) {
                responder.reject(k_invalid);
                return TRUE;
            }
            g_char_ptr raw(jsc_value_to_string(value));
            const std::string_view text = raw ? std::string_view(raw.get()) : std::string_view();
            auto message = parse_call_text(text, limit);
            invoke_request request;
            if (message.is_discarded() || !request_from_message(message, request)) {
                responder.reject(k_invalid);
                return TRUE;
            }
            request.local = trusted && token_matches(message, binding->app->bridge_token());
            binding->app->dispatch(std::move(request), responder);
        } catch (const std::exception& e) {
            responder.reject(e.what());
        }
    } catch (...) {
        std::fprintf(stderr, "bridge: failed to answer a page call\n");
    }
    return TRUE;
}

// ---- the binary road ----

// Bridge answers are never cached.
void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type,
                   std::vector<std::uint8_t> body) {
    finish_scheme_request(request, status, {{"Content-Type", content_type}, {"Cache-Control", "no-store"}},
                          std::move(body));
}

void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type, std::string_view text) {
    finish_scheme(request, status, content_type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

class scheme_reply final : public invoke_responder::sink {
public:
    explicit scheme_reply(WebKitURISchemeRequest* request)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~scheme_reply() override { release(); }
    scheme_reply(const scheme_reply&) = delete;
    scheme_reply& operator=(const scheme_reply&) = delete;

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
    void reject(std::string message) override {
        if (!m_request) return;
        finish_scheme(m_request, 400, "text/plain; charset=utf-8", message);
        release();
    }

private:
    void release() {
        if (m_request) g_object_unref(std::exchange(m_request, nullptr));
    }

    WebKitURISchemeRequest* m_request;
};

// The bytes after the header of a binary-road call. A value that spans all
// of them takes the buffer itself instead of a copy (large copies into fresh
// memory are slow).
struct call_payload {
    call_payload(std::vector<std::uint8_t>& f, std::size_t s) : frame(f), start(s), total(f.size() - s) {}
    std::vector<std::uint8_t>& frame;
    std::size_t start;
    std::size_t total;
    bool taken = false;

    std::size_t size() const { return total; }
    // Only empty slices remain once the buffer was taken.
    bool available(std::size_t length) const { return !taken || length == 0; }
    std::vector<std::uint8_t> slice(std::size_t offset, std::size_t length) {
        if (length == 0) return {};
        if (offset == 0 && length == total && !taken) {
            taken = true;
            frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(start));
            return std::move(frame);
        }
        const auto* p = frame.data() + start + offset;
        return std::vector<std::uint8_t>(p, p + length);
    }
};

// Replaces {"$body": [offset, length]} references with binary values. The
// arguments nest no deeper than the bridge's limit, so the recursion is
// bounded.
bool attach_bodies(nlohmann::json& value, call_payload& payload) {
    if (value.is_object()) {
        if (value.size() == 1 && value.contains("$body")) {
            const auto& ref = value["$body"];
            if (!ref.is_array() || ref.size() != 2 || !ref[0].is_number_unsigned() || !ref[1].is_number_unsigned()) {
                return false;
            }
            const auto offset = ref[0].get<std::uint64_t>();
            const auto length = ref[1].get<std::uint64_t>();
            if (offset > payload.size() || length > payload.size() - offset || !payload.available(length)) return false;
            value = nlohmann::json::binary(payload.slice(offset, length));
            return true;
        }
        for (auto& [k, v] : value.items()) {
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
    auto sink = std::make_shared<scheme_reply>(read->request);
    invoke_responder responder(sink);
    try {
        const auto& data = read->data;
        std::uint32_t head_length = 0;
        if (data.size() >= 4) {
            head_length = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                          std::uint32_t(data[3]) << 24;
        }
        if (data.size() < 4 || head_length > data.size() - 4) {
            responder.reject(k_invalid);
            return;
        }
        const std::string_view head(reinterpret_cast<const char*>(data.data()) + 4, head_length);
        auto message = parse_call_text(head, k_bridge_max_call);
        invoke_request request;
        if (message.is_discarded() || !request_from_message(message, request)) {
            responder.reject(k_invalid);
            return;
        }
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
        request.local = token_matches(message, app.bridge_token()) && view_is_host_served(view);
        app.dispatch(std::move(request), responder);
    } catch (const std::exception& e) {
        responder.reject(e.what());
    }
}

void free_bulk(bulk_read* read) {
    g_object_unref(read->body);
    g_object_unref(read->request);
    delete read;
}

void read_bulk_chunk(bulk_read* read);

void on_bulk_chunk(GObject* source, GAsyncResult* res, gpointer data) {
    auto* read = static_cast<bulk_read*>(data);
    try {
        GError* raw = nullptr;
        GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &raw);
        g_error_ptr err(raw);
        if (!chunk) {
            finish_scheme(read->request, 400, "text/plain; charset=utf-8",
                          "failed to read the call: " + error_text(err.get()));
            free_bulk(read);
            return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
        if (size == 0) {
            g_bytes_unref(chunk);
            finish_bulk(read);
            free_bulk(read);
            return;
        }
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
    g_input_stream_read_bytes_async(read->body, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_bulk_chunk, read);
}

} // namespace

bool is_host_served(const std::string& uri) {
    const std::string origin = std::string(manifest::k_origin);
    return uri.size() >= origin.size() && uri.compare(0, origin.size(), origin) == 0 &&
           (uri.size() == origin.size() || uri[origin.size()] == '/');
}

bool is_bridge_path(std::string_view path) { return path.starts_with("/__bridge/"); }

std::string new_bridge_token() {
    unsigned char raw[24];
    if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        // Extremely unlikely; GLib's generator is seeded from the system too.
        for (auto& b : raw) b = static_cast<unsigned char>(g_random_int_range(0, 256));
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string bridge_script(std::string_view token, const std::vector<std::string>& plugin_scripts) {
    const auto mark = k_bridge_js.find(k_plugin_scripts_mark);
    std::string script(k_bridge_js.substr(0, mark));
    replace_all(script, "__TOKEN__", nlohmann::json(std::string(token)).dump());
    replace_all(script, "__BULK_URL__",
                nlohmann::json(std::string(manifest::k_origin) + std::string(k_bridge_path)).dump());
    replace_all(script, "__TOKEN_HEADER__", nlohmann::json(std::string(k_bridge_token_header)).dump());
    replace_all(script, "__MAX_CALL__", std::to_string(k_bridge_max_call));
    for (const auto& s : plugin_scripts) {
        if (s.empty()) continue;
        script +=
            "  try { ((bridge, invoke) => {\n" + s + "\n  })(bridge, invoke); } catch (err) { console.error(err); }\n";
    }
    script += k_bridge_js.substr(mark + k_plugin_scripts_mark.size());
    return script;
}

void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, application& app) {
    const std::string allow = std::string(manifest::k_origin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    const std::string source = bridge_script(app.bridge_token(), app.plugin_page_scripts());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    auto* binding = new bridge_binding{&app, view};
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_handler, nullptr);
    g_signal_connect_data(
        manager, "script-message-with-reply-received::vexlorin", G_CALLBACK(on_message), binding,
        [](gpointer data, GClosure*) { delete static_cast<bridge_binding*>(data); }, GConnectFlags(0));
}

void handle_bridge_request(WebKitURISchemeRequest* request, application& app) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!path || std::string_view(path) != k_bridge_path || !method || std::string_view(method) != "POST") {
        finish_scheme(request, 404, "text/plain; charset=utf-8", "not found");
        return;
    }
    // Nothing of the body is read before the call has shown the token from a
    // page of the host's own origin.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const std::string header_name(k_bridge_token_header);
    const char* presented = headers ? soup_message_headers_get_one(headers, header_name.c_str()) : nullptr;
    if (!presented || !token_equals(presented, app.bridge_token()) ||
        !view_is_host_served(webkit_uri_scheme_request_get_web_view(request))) {
        finish_scheme(request, 400, "text/plain; charset=utf-8", k_invalid);
        return;
    }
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
    auto* read = new bulk_read{&app, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, {}};
    if (length > 0) read->data.reserve(static_cast<std::size_t>(length));
    read_bulk_chunk(read);
}

} // namespace vexlorin
