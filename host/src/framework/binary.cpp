/*
 * Converts between byte buffers and the JSON forms the bridge uses for them. bytes_from_json
 * accepts a {"$bytes"} base64 object, a JSON binary value or an array of integers, and
 * bytes_to_json produces the base64 object. holds_binary and binary_as_base64 walk nested objects
 * and arrays so results holding binary values can be dumped as text.
 */
#include "framework/binary.hpp"

#include <glib.h>

namespace vexlorin {

result<std::vector<std::uint8_t>> bytes_from_json(const nlohmann::json& value) {
    // The object must have exactly this one key; one with an extra key falls through and ends in
    // the last failure.
    if (value.is_object() && value.size() == 1 && value.contains("$bytes") && value["$bytes"].is_string()) {
        const std::string& text = value["$bytes"].get_ref<const std::string&>();
        for (char c : text) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || c == '=';
            if (!ok) return fail("invalid base64 in binary value");
        }
        // The length must be a multiple of four, so unpadded text such as "QQ" is refused before
        // decoding.
        if (text.size() % 4 != 0) return fail("invalid base64 in binary value");
        gsize len = 0;
        guchar* data = g_base64_decode(text.c_str(), &len);
        std::vector<std::uint8_t> out(data, data + len);
        g_free(data);
        return out;
    }
    if (value.is_binary()) {
        const auto& b = value.get_binary();
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }
    if (value.is_array()) {
        std::vector<std::uint8_t> out;
        out.reserve(value.size());
        for (const auto& v : value) {
            // The range is checked on the long long before narrowing: -1 and 256 fail, and 1.0
            // fails because it is a float.
            if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255) {
                return fail("invalid byte in binary value");
            }
            out.push_back(static_cast<std::uint8_t>(v.get<int>()));
        }
        return out;
    }
    return fail("expected a binary value");
}

nlohmann::json bytes_to_json(std::span<const std::uint8_t> bytes) {
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    nlohmann::json out = {{"$bytes", encoded}};
    g_free(encoded);
    return out;
}

// Depth first, stopping at the first binary value found.
bool holds_binary(const nlohmann::json& value) {
    if (value.is_binary()) return true;
    if (value.is_structured()) {
        for (const auto& v : value) {
            if (holds_binary(v)) return true;
        }
    }
    return false;
}

nlohmann::json binary_as_base64(const nlohmann::json& value) {
    if (value.is_binary()) return bytes_to_json(value.get_binary());
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = binary_as_base64(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : value) out.push_back(binary_as_base64(v));
        return out;
    }
    // Strings, numbers, booleans and null are returned unchanged.
    return value;
}

} // namespace vexlorin
