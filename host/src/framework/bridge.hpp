#pragma once
// The IPC bridge: a script injected at document start into host-served pages
// defines __HOST_BRIDGE__; its calls arrive here and are routed through
// application::dispatch.
//
// Wire format (ours):
// - A call without binary arguments is a script message to the handler
//   "vexlorin": the JSON text {"t": token, "c": command, "a": args, "h": headers}.
//   Every reply is text carried by the engine's error reply, so that the host
//   never makes a JavaScript value: an answer is "\x01j" + JSON text or
//   "\x01b" + base64 of raw bytes; a failure is "\x02" + the code's name
//   (platform/result.hpp) + "\x02" + its text, or only the text when the
//   code is `failed` or the call did not come with the token from a page of
//   the host's own. The page's promise rejects with {code, message}, whose
//   text form is the message. Binary values inside JSON results travel as
//   {"$bytes": base64}; the page turns them into Uint8Array.
// - A call with binary arguments (a Uint8Array/ArrayBuffer as the arguments
//   themselves or anywhere inside them) takes the binary road: a POST of the
//   page to k_bridge_path on the host's own origin whose body is
//   u32 little-endian length of the JSON header, the header as above, then the
//   bytes of every binary value, each referenced from the arguments as
//   {"$body": [offset, length]}. The token travels in the request header
//   k_bridge_token_header as well, and the body is read only after it matched.
//   The answer is 200 with application/json (the result), 200 with
//   application/octet-stream (raw bytes), or 400 with the error text and
//   the code in the header k_bridge_error_code_header.
// A call counts as coming from a host-served page only when it carries the
// token and the web view shows a page of the host's origin. Calls are bounded
// in size and nesting (bridge_message.hpp) before they are decoded; a call
// without the token gets only the room of a small message.

#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vexlorin {

class application;

inline constexpr std::string_view k_bridge_path = "/__bridge/invoke";

void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, application& app);

// Answers a request of the host's scheme for a path under "/__bridge/".
void handle_bridge_request(WebKitURISchemeRequest* request, application& app);
bool is_bridge_path(std::string_view path);

// Whether a page address belongs to the host's own origin.
bool is_host_served(const std::string& uri);

// A fresh random token for the bridge of one process.
std::string new_bridge_token();

// The page-side script with a token and the plugins' additions, for tests.
std::string bridge_script(std::string_view token, const std::vector<std::string>& plugin_scripts = {});

} // namespace vexlorin
