#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) as the host compares them.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlorin::manifest {

struct version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;   // without the leading '-'
    std::string build; // without the leading '+'

    std::string to_string() const;
};

// Strict parse of a semantic version; nullopt when the text is not one.
std::optional<version> parse_version(std::string_view text);

// Semantic-version precedence: numbers, then a pre-release sorts before the
// release, pre-release identifiers compared field by field (numeric < alphanumeric);
// build metadata is compared last (lexically), so two versions that differ only
// in it are still ordered and never equal by accident.
std::strong_ordering compare_versions(const version& a, const version& b);

} // namespace vexlorin::manifest
