#pragma once
// Binary values on the bridge. Small ones travel in JSON as
// {"$bytes": "<base64>"}; bulk arguments arrive over the bridge's binary road
// and reach the plugins as JSON binary values. Both read with bytes_from_json.
// Results given as bytes, or holding JSON binary values, reach the page as
// Uint8Array. Arrays of byte numbers are accepted on input too, for callers
// that send them.

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace vexlorin {

result<std::vector<std::uint8_t>> bytes_from_json(const nlohmann::json& value);
nlohmann::json bytes_to_json(std::span<const std::uint8_t> bytes);

// Whether a JSON value holds a binary value anywhere.
bool holds_binary(const nlohmann::json& value);
// The value with every JSON binary value replaced by its {"$bytes"} form.
nlohmann::json binary_as_base64(const nlohmann::json& value);

} // namespace vexlorin
