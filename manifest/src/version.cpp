/*
 * Parses, prints and orders semantic versions. parse_version peels off build metadata at the first
 * '+', then a pre-release at the first '-' of what remains. It checks both parts with
 * valid_identifiers and requires exactly three numeric core fields. compare_versions orders by the
 * numbers and hands dot-separated pre-release and build strings to compare_identifiers, which
 * splits them with split_dots.
 */
#include "version.hpp"

#include <charconv>
#include <vector>

namespace vexlorin::manifest {
namespace {

bool parse_number(std::string_view s, std::uint64_t& out) {
    // Rejects "01" but accepts "0". The digit loop rejects signs, which from_chars would otherwise
    // accept for '-'. from_chars reports a value beyond uint64 as an error, so overflow fails the
    // parse instead of wrapping.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && ptr == s.data() + s.size();
}

// Always yields at least one part. Empty parts come back for "", "a..b" or a trailing dot, and
// valid_identifiers rejects them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
    if (s.empty()) return false;
    for (auto part : split_dots(s)) {
        if (part.empty()) return false;
        bool all_digits = true;
        for (char c : part) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
            if (c < '0' || c > '9') all_digits = false;
        }
        // All-digit pre-release fields may not start with 0 unless they are just "0"; build
        // fields, checked with false, may.
        if (numeric_no_leading_zero && all_digits && part.size() > 1 && part[0] == '0') return false;
    }
    return true;
}

bool is_numeric(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Numeric fields compare by value, so "10" sorts after "9". A numeric field sorts before an
// alphanumeric one, and other fields compare bytewise. When all shared fields are equal, fewer
// fields sorts first, so "alpha" comes before "alpha.1".
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const auto pa = split_dots(a);
    const auto pb = split_dots(b);
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        const bool na = is_numeric(pa[i]);
        const bool nb = is_numeric(pb[i]);
        if (na && nb) {
            // Compare by length first so arbitrarily long numbers never overflow.
            if (pa[i].size() != pb[i].size()) return pa[i].size() <=> pb[i].size();
            if (auto c = pa[i].compare(pb[i]); c != 0) return c <=> 0;
        } else if (na != nb) {
            return na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = pa[i].compare(pb[i]); c != 0) {
            return c <=> 0;
        }
    }
    return pa.size() <=> pb.size();
}

} // namespace

std::string version::to_string() const {
    // Only the separators are added back, so a parsed version prints as its original text.
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

std::optional<version> parse_version(std::string_view text) {
    version v;
    // '+' is handled first so that a '-' inside build metadata, as in "1.0.0+b-7", is not taken
    // for a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    if (!parse_number(core[0], v.major) || !parse_number(core[1], v.minor) || !parse_number(core[2], v.patch)) {
        return std::nullopt;
    }
    return v;
}

std::strong_ordering compare_versions(const version& a, const version& b) {
    if (a.major != b.major) return a.major <=> b.major;
    if (a.minor != b.minor) return a.minor <=> b.minor;
    if (a.patch != b.patch) return a.patch <=> b.patch;
    // With equal numbers, the release sorts after any pre-release of it.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (!a.pre.empty()) {
        if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    }
    if (a.build.empty() != b.build.empty()) {
        // Reached only when numbers and pre-release are equal: no build metadata sorts before
        // some.
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.build.empty() ? std::strong_ordering::equal : compare_identifiers(a.build, b.build);
}

} // namespace vexlorin::manifest
