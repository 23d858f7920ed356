// The bridge's script-message road: calls without binary arguments, posted
// by the page to the handler "vexlorin" and answered through the engine's
// reply.

#include "framework/application.hpp"
#include "framework/bridge.hpp"
#include "framework/bridge_call.hpp"
#include "framework/bridge_message.hpp"
#include "platform/glib_ptr.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <utility>

namespace vexlorin {
namespace {

using namespace bridge_call;

constexpr const char* k_handler = "vexlorin";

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
// error text starts with; a failure with a code other than `failed` is
// k_failure_mark, the code's name, k_failure_mark and the text. Pages the host
// did not serve get the text alone.
constexpr char k_answer_mark = '\x01';
constexpr char k_failure_mark = '\x02';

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
    void reject(error failure) override {
        std::string& message = failure.message;
        // The engine reads the text as UTF-8.
        if (!g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr)) {
            g_char_ptr valid(g_utf8_make_valid(message.data(), static_cast<gssize>(message.size())));
            message = valid.get();
        }
        if (!message.empty() && (message[0] == k_answer_mark || message[0] == k_failure_mark)) message[0] = '?';
        if (m_codes && failure.code != error_code::failed) {
            message.insert(0, std::string(1, k_failure_mark) + std::string(error_code_name(failure.code)) +
                                  k_failure_mark);
        }
        send(message);
    }

    // Failures carry their code from here on: the call came from a page of
    // the host's own.
    void give_codes() { m_codes = true; }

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
    bool m_codes = false;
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
            if (request.local) sink->give_codes();
            binding->app->dispatch(std::move(request), responder);
        } catch (const std::exception& e) {
            responder.reject(e.what());
        }
    } catch (...) {
        std::fprintf(stderr, "bridge: failed to answer a page call\n");
    }
    return TRUE;
}

} // namespace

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

} // namespace vexlorin
