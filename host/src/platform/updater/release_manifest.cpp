/*
 * Turns an update endpoint's JSON body into a release_manifest: a version, the optional notes and
 * pub_date texts, and one package url with its signature. Errors in reading the body, its version,
 * the notes, pub_date or the type of "platforms" carry the "failed to deserialize update response:
 * " prefix through not_a_manifest. A well-formed manifest with no usable package fails with its
 * own text.
 */
#include "platform/updater/release_manifest.hpp"

#include <nlohmann/json.hpp>

namespace vexlorin::updater {
namespace {

using json = nlohmann::json;

error not_a_manifest(std::string_view why) {
    return fail("failed to deserialize update response: " + std::string(why));
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the
// rest is the part worth showing.
std::string parse_error_text(const json::exception& e) {
    std::string_view text = e.what();
    if (!text.empty() && text.front() == '[') {
        if (auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

// A missing key and a null value both give an empty string; any other non-string value fails the
// whole parse.
result<std::string> optional_string(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) return not_a_manifest(std::string("`") + key + "` must be a string");
    return it->get<std::string>();
}

// An entry yields a package when it has both texts; anything else is skipped.
bool take_package(const json& entry, release_manifest& out) {
    // `out` is changed only after every check has passed, so a rejected entry leaves url and
    // signature as they were.
    if (!entry.is_object()) return false;
    auto url = entry.find("url");
    auto sig = entry.find("signature");
    if (url == entry.end() || sig == entry.end() || !url->is_string() || !sig->is_string()) return false;
    if (url->get_ref<const std::string&>().empty() || sig->get_ref<const std::string&>().empty()) return false;
    out.url = url->get<std::string>();
    out.signature = sig->get<std::string>();
    return true;
}

std::string joined(std::span<const std::string> keys) {
    std::string text;
    // For example, {"linux-x86_64-bin", "linux-x86_64"} gives "linux-x86_64-bin, linux-x86_64".
    for (const auto& k : keys) text += (text.empty() ? "" : ", ") + k;
    return text;
}

} // namespace

result<release_manifest> parse_release_manifest(std::string_view body, std::span<const std::string> platform_keys) {
    json doc;
    try {
        // json::parse throws on malformed input, and the exception is turned into a failed result.
        doc = json::parse(body);
    } catch (const json::exception& e) {
        return not_a_manifest(parse_error_text(e));
    }
    if (!doc.is_object()) return not_a_manifest("expected a JSON object");

    release_manifest out;
    auto version = doc.find("version");
    // "name" is used only when "version" is absent; a "version" of the wrong type fails and does
    // not fall back to "name".
    if (version == doc.end()) version = doc.find("name");
    if (version == doc.end()) return not_a_manifest("missing field `version`");
    if (!version->is_string()) return not_a_manifest("`version` must be a string");
    std::string_view text = version->get_ref<const std::string&>();
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    auto parsed = manifest::parse_version(text);
    if (!parsed) return not_a_manifest("`" + version->get<std::string>() + "` is not a semantic version");
    out.version = std::move(*parsed);

    auto notes = optional_string(doc, "notes");
    if (!notes) return fail(notes.message());
    out.notes = std::move(*notes);
    auto pub_date = optional_string(doc, "pub_date");
    if (!pub_date) return fail(pub_date.message());
    out.pub_date = std::move(*pub_date);

    auto platforms = doc.find("platforms");
    if (platforms != doc.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return not_a_manifest("`platforms` must be an object");
        // The first key whose entry has a usable pair wins, so "linux-ARCH-bin" is preferred; an
        // unusable entry falls through to the next key.
        for (const auto& key : platform_keys) {
            auto entry = platforms->find(key);
            if (entry != platforms->end() && take_package(*entry, out)) return out;
        }
        return fail("the release manifest has no package for this platform (looked for " + joined(platform_keys) + ")");
    }
    // The top-level url and signature are used only when "platforms" is missing or null.
    if (!take_package(doc, out)) return fail("the release manifest has no package url and signature");
    return out;
}

} // namespace vexlorin::updater
