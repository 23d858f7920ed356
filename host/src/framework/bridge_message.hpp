#pragma once
// The limits of what a page may send over the bridge, and the checks that
// run before a call is decoded. A call is authenticated by the token first,
// with a cheap test that does not depend on the rest of its text; only then
// does it get the room that the page's largest legitimate call needs.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace vexlorin {

// Arrays and objects nested deeper than this are refused. The page's calls
// stay well below it; decoding and copying values recurse once per level.
inline constexpr std::size_t k_bridge_max_depth = 64;

// The largest call a host-served page makes: an upload at the composer's
// limit (100 MiB) with room for the call's framing and arguments.
inline constexpr std::size_t k_bridge_max_call = std::size_t(128) << 20;

// A call without the token is answered only with a refusal; its text never
// needs more than this.
inline constexpr std::size_t k_bridge_max_anonymous = std::size_t(64) << 10;

// The request header of the binary road that carries the token.
inline constexpr std::string_view k_bridge_token_header = "X-Vexlorin-Token";
// The response header of the binary road that carries a failure's code.
inline constexpr std::string_view k_bridge_error_code_header = "X-Vexlorin-Error";

// Equality of a presented token with the process's, in time that does not
// depend on where they differ. An empty token never matches.
bool token_equals(std::string_view presented, std::string_view token);

// Whether a call's JSON text begins with the token the way the page's bridge
// writes it: {"t":"<token>", ...
bool text_carries_token(std::string_view text, std::string_view token);

// Whether arrays and objects in JSON text nest at most `max_depth` deep.
// One pass, no recursion; brackets inside strings do not count.
bool json_nesting_within(std::string_view text, std::size_t max_depth);

// The decoded JSON text of a call, or a discarded value when the text is
// longer than `max_size`, nests deeper than k_bridge_max_depth or is not JSON.
nlohmann::json parse_call_text(std::string_view text, std::size_t max_size);

} // namespace vexlorin
