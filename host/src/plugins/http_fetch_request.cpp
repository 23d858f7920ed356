/*
 * Turns the page's JSON description of a request into the HTTP client's request. The method
 * defaults to GET, and a URL is required. Headers come as name/value pairs or as an object, the
 * body as bridge binary or as other bytes, and an unsigned redirect limit is taken if one is
 * given. A malformed header, headers value or body fails the whole request with invalid_argument.
 */
#include "plugins/http_fetch_request.hpp"

#include "framework/binary.hpp"
#include "framework/call_args.hpp"

namespace vexlorin::plugins {

result<http::http_request> fetch_request_from_json(nlohmann::json config) {
    http::http_request request;
    request.method = string_arg(config, "method").value_or("GET");
    auto url = string_arg(config, "url");
    if (!url) return fail(error_code::invalid_argument, "missing url");
    request.url = *url;

    const auto& headers = arg(config, "headers");
    auto add_header = [&request](const nlohmann::json& name, const nlohmann::json& value) {
        if (!name.is_string() || !value.is_string()) return false;
        request.headers.emplace_back(name.get<std::string>(), value.get<std::string>());
        return true;
    };
    if (headers.is_array()) {
        for (const auto& h : headers) {
            // Each entry must be exactly two strings. One bad entry rejects the whole list, not
            // just that header.
            if (!h.is_array() || h.size() != 2 || !add_header(h[0], h[1])) {
                return fail(error_code::invalid_argument, "invalid header");
            }
        }
    } else if (headers.is_object()) {
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            if (!add_header(it.key(), it.value())) return fail(error_code::invalid_argument, "invalid header");
        }
    } else if (!headers.is_null()) {
        return fail(error_code::invalid_argument, "invalid headers");
    }
    if (auto data = config.find("data"); data != config.end() && !data->is_null()) {
        // Binary data is moved out of the config, which this function takes by value, into the
        // shared body.
        if (data->is_binary()) {
            request.body = std::make_shared<const std::vector<std::uint8_t>>(
                std::move(static_cast<std::vector<std::uint8_t>&>(data->get_binary())));
        } else {
            auto bytes = bytes_from_json(*data);
            if (!bytes) return fail(error_code::invalid_argument, bytes.message());
            request.body = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        }
    }
    // A negative, fractional or non-numeric value is ignored, leaving max_redirections as the
    // request starts it.
    if (const auto& max = arg(config, "maxRedirections"); max.is_number_unsigned()) {
        request.max_redirections = max.get<std::uint64_t>();
    }
    return request;
}

} // namespace vexlorin::plugins
