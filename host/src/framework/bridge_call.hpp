#pragma once
// What the bridge's transports share: reading a call's header, checking its
// token and its page, and answering on the host's scheme. The transports are
// the script message (bridge_script_message.cpp) and the binary road, a POST
// on the host's scheme (bridge_scheme.cpp) whose body is read and decoded in
// bridge_bulk_body.cpp.

#include "framework/plugin.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GInputStream GInputStream;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace vexlorin::bridge_call {

inline constexpr const char* k_invalid = "invalid bridge message";

bool token_matches(const nlohmann::json& message, const std::string& token);

// Fills a request from a decoded message, taking its arguments; false when
// it is malformed.
bool request_from_message(nlohmann::json& message, invoke_request& request);

bool view_is_host_served(WebKitWebView* view);

// Answers a binary-road request; bridge answers are never cached.
void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type,
                   std::vector<std::uint8_t> body);
void finish_scheme(WebKitURISchemeRequest* request, int status, const char* content_type, std::string_view text);

// The reply channel of one binary-road request.
std::shared_ptr<invoke_responder::sink> scheme_reply(WebKitURISchemeRequest* request);

// Reads the body of a binary-road call whose token was checked, then decodes
// and dispatches it. `expected` is the announced length, or 0 when unknown.
void read_bulk_body(application& app, WebKitURISchemeRequest* request, GInputStream* body, std::uint64_t expected);

} // namespace vexlorin::bridge_call
