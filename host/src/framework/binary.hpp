#pragma once
// Binary values on the bridge. In JSON they travel as {"$bytes": "<base64>"};
// the page-side bridge turns Uint8Array/ArrayBuffer arguments into that form
// and such results back into Uint8Array. Arrays of byte numbers are accepted
// on input too, for callers that send them.

#include "result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace vexlorin {

result<std::vector<std::uint8_t>> bytes_from_json(const nlohmann::json& value);
nlohmann::json bytes_to_json(std::span<const std::uint8_t> bytes);

} // namespace vexlorin
