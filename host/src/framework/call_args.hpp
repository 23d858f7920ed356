#pragma once
// Reading the JSON arguments of a call without exceptions: absent keys, and
// arguments that are not an object, read as null.

#include "framework/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vexlorin {

inline const nlohmann::json& arg(const nlohmann::json& object, std::string_view key) {
    static const nlohmann::json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

inline const nlohmann::json& arg(const invoke_request& request, std::string_view key) { return arg(request.args, key); }

inline std::optional<std::string> string_arg(const nlohmann::json& object, std::string_view key) {
    const auto& v = arg(object, key);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

inline bool bool_arg(const nlohmann::json& object, std::string_view key, bool fallback = false) {
    const auto& v = arg(object, key);
    return v.is_boolean() ? v.get<bool>() : fallback;
}

} // namespace vexlorin
