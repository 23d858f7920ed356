/*
 * Checks bridge messages and builds the page script. It tests a message's token, turns a decoded
 * message into an invoke_request, decides whether an address is on the host's origin and creates
 * the per-process token. bridge_script splits the embedded bridge.js at the plugin-scripts mark
 * and fills placeholders in the first part with JSON-quoted values. Each plugin's script is
 * inserted at the mark, wrapped in its own try block.
 */
#include "framework/bridge.hpp"

#include "config.hpp"
#include "framework/bridge_call.hpp"
#include "framework/bridge_message.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <sys/random.h>

namespace vexlorin {

// The page side (bridge.js), compiled in by the build (embed_text.cmake).
extern const std::string_view k_bridge_js;

namespace {

constexpr std::string_view k_plugin_scripts_mark = "/*__PLUGIN_SCRIPTS__*/";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not replaced again.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

} // namespace

namespace bridge_call {

bool token_matches(const nlohmann::json& message, const std::string& token) {
    const auto t = message.find("t");
    // The token must be a string under "t"; anything else, including a missing key, is no match.
    return t != message.end() && t->is_string() && token_equals(t->get_ref<const std::string&>(), token);
}

// Fills a request from a decoded message, taking its arguments; false when
// it is malformed.
bool request_from_message(nlohmann::json& message, invoke_request& request) {
    // Only a string "c" is required. "a" is moved out of the message, and a missing "a" leaves
    // request.args as it was. Header values that are not strings are dropped silently.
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

} // namespace bridge_call

bool is_host_served(const std::string& uri) {
    const std::string origin = std::string(manifest::k_origin);
    // A prefix alone is not enough: the next character must be '/' or the end, so the origin
    // followed by "x/" is not host-served.
    return uri.size() >= origin.size() && uri.compare(0, origin.size(), origin) == 0 &&
           (uri.size() == origin.size() || uri[origin.size()] == '/');
}

bool is_bridge_path(std::string_view path) { return path.starts_with("/__bridge/"); }

std::string new_bridge_token() {
    unsigned char raw[24];
    // 24 bytes become 48 lowercase hex characters; a short or failed read falls back to GLib's
    // generator for all 24.
    if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        // Extremely unlikely; GLib's generator is seeded from the system too.
        for (auto& b : raw) b = static_cast<unsigned char>(g_random_int_range(0, 256));
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        // High nibble first: byte 0xa5 becomes "a5".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string bridge_script(std::string_view token, const std::vector<std::string>& plugin_scripts) {
    // Placeholders are filled only in the part before the first mark; plugin scripts and the tail
    // after the mark are appended unsearched.
    const auto mark = k_bridge_js.find(k_plugin_scripts_mark);
    std::string script(k_bridge_js.substr(0, mark));
    // Values go in as JSON literals: the token appears as a quoted string, while the maximum call
    // size is a bare number.
    replace_all(script, "__TOKEN__", nlohmann::json(std::string(token)).dump());
    replace_all(script, "__BULK_URL__",
                nlohmann::json(std::string(manifest::k_origin) + std::string(k_bridge_path)).dump());
    replace_all(script, "__TOKEN_HEADER__", nlohmann::json(std::string(k_bridge_token_header)).dump());
    replace_all(script, "__ERROR_HEADER__", nlohmann::json(std::string(k_bridge_error_code_header)).dump());
    replace_all(script, "__MAX_CALL__", std::to_string(k_bridge_max_call));
    for (const auto& s : plugin_scripts) {
        // Each script runs as a function given bridge and invoke; an exception it throws is logged
        // to the console without stopping the scripts after it.
        if (s.empty()) continue;
        script +=
            "  try { ((bridge, invoke) => {\n" + s + "\n  })(bridge, invoke); } catch (err) { console.error(err); }\n";
    }
    script += k_bridge_js.substr(mark + k_plugin_scripts_mark.size());
    return script;
}

} // namespace vexlorin
