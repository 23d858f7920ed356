#pragma once
// Answers the web view's requests to the host's own origin from the asset table.

#include "asset_table.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlorin::manifest {

struct asset_response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;

    const std::string* header(std::string_view name) const;
};

// The path part of a request (query and fragment are dropped here), turned
// into the entry that answers it: the exact key, then ".html", then
// "/index.html" below it, then the page itself. nullptr only when the table
// has no "/index.html".
const asset_entry* resolve_asset(const asset_table& table, std::string_view request_path);

// The full answer to a request URL ("vexlorin://localhost/app?x" or a bare path).
// Never throws on any input; a table entry that fails to decompress is
// answered with status 500 and an empty body.
asset_response serve_asset(const asset_table& table, std::string_view request_url, std::string_view policy,
                           std::string_view origin);

// Pieces exposed for tests and benchmarks.
std::string percent_decode_lossy(std::string_view text);
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);
std::string page_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                        std::span<const std::string_view> style_hashes);
bool decompress_entry(const asset_table& table, const asset_entry& entry, std::vector<std::uint8_t>& out);

} // namespace vexlorin::manifest
