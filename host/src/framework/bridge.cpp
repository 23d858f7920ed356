#include "bridge.hpp"

#include "application.hpp"
#include "binary.hpp"
#include "glib_ptr.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace vexlorin {
namespace {

constexpr const char* k_handler = "vexlorin";

constexpr const char* k_script = R"JS((() => {
  if (window.__HOST_BRIDGE__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vexlorin;
  if (!handler) return;
  const listeners = new Map();
  const fromBase64 = (text) => {
    const bin = atob(text);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  };
  const decode = (text) => {
    if (text === undefined || text === null || text === '') return null;
    return JSON.parse(text, (key, value) =>
      value && typeof value === 'object' && typeof value.$bytes === 'string' && Object.keys(value).length === 1
        ? fromBase64(value.$bytes)
        : value);
  };
  const toBase64 = (bytes) => {
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(bin);
  };
  const encode = (key, value) => {
    if (value instanceof ArrayBuffer) return { $bytes: toBase64(new Uint8Array(value)) };
    if (ArrayBuffer.isView(value)) return { $bytes: toBase64(new Uint8Array(value.buffer, value.byteOffset, value.byteLength)) };
    return value;
  };
  const bridge = {
    invoke(command, args) {
      let message;
      try {
        message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args }, encode);
      } catch (err) {
        return Promise.reject(String(err && err.message || err));
      }
      return handler.postMessage(message).then(decode, (err) =>
        Promise.reject(err && typeof err.message === 'string' ? err.message : String(err)));
    },
    listen(event, callback) {
      const set = listeners.get(event) || new Set();
      set.add(callback);
      listeners.set(event, set);
      return () => set.delete(callback);
    },
    __dispatchEvent(event, payload) {
      for (const cb of listeners.get(event) || []) {
        try { cb({ event, payload }); } catch (err) { console.error(err); }
      }
    },
  };
  Object.defineProperty(window, '__HOST_BRIDGE__', { value: Object.freeze(bridge), configurable: false, writable: false });
})();)JS";

class script_reply final : public invoke_responder::sink {
public:
    script_reply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)), m_context(JSC_CONTEXT(g_object_ref(context))) {}
    ~script_reply() override {
        webkit_script_message_reply_unref(m_reply);
        g_object_unref(m_context);
    }

    void resolve_json(std::string json_text) override {
        g_object_ptr<JSCValue> value(jsc_value_new_string(m_context, json_text.c_str()));
        webkit_script_message_reply_return_value(m_reply, value.get());
    }
    void resolve_bytes(std::vector<std::uint8_t> bytes) override { resolve_json(bytes_to_json(bytes).dump()); }
    void reject(std::string message) override {
        webkit_script_message_reply_return_error_message(m_reply, message.c_str());
    }

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

struct bridge_binding {
    application* app;
    WebKitWebView* view;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer user_data) {
    auto* binding = static_cast<bridge_binding*>(user_data);
    auto sink = std::make_shared<script_reply>(reply, jsc_value_get_context(value));
    invoke_responder responder(sink);
    try {
        if (!jsc_value_is_string(value)) {
            responder.reject("invalid bridge message");
            return TRUE;
        }
        g_char_ptr text(jsc_value_to_string(value));
        auto message = nlohmann::json::parse(text.get(), nullptr, false);
        if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
            responder.reject("invalid bridge message");
            return TRUE;
        }
        invoke_request request;
        request.command = message["cmd"].get<std::string>();
        if (message.contains("args")) request.args = message["args"];
        const char* uri = webkit_web_view_get_uri(binding->view);
        request.local = uri && is_host_served(uri);
        binding->app->dispatch(std::move(request), responder);
    } catch (const std::exception& e) {
        responder.reject(e.what());
    }
    return TRUE;
}

} // namespace

bool is_host_served(const std::string& uri) {
    const std::string origin = std::string(manifest::k_origin);
    return uri.size() >= origin.size() && uri.compare(0, origin.size(), origin) == 0 &&
           (uri.size() == origin.size() || uri[origin.size()] == '/');
}

const char* bridge_script() { return k_script; }

void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, application& app) {
    const std::string allow = std::string(manifest::k_origin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(k_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    auto* binding = new bridge_binding{&app, view};
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_handler, nullptr);
    g_signal_connect_data(manager, "script-message-with-reply-received::vexlorin", G_CALLBACK(on_message), binding,
                          [](gpointer data, GClosure*) { delete static_cast<bridge_binding*>(data); },
                          GConnectFlags(0));
}

} // namespace vexlorin
