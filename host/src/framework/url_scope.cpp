#include "framework/url_scope.hpp"

#include "platform/glib_ptr.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace vexlorin {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Glob over characters where `*` (and `**`) match any run, `/` included.
bool text_glob(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
    while (s < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            star = p;
            mark = s;
        } else if (p < pattern.size() && pattern[p] == text[s]) {
            ++p;
            ++s;
        } else if (star != std::string_view::npos) {
            p = star;
            s = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The URL with a lower-case scheme, or nothing when it does not parse as an
// absolute URL (web URLs also need a host).
std::optional<std::string> normalized_url(std::string_view url) {
    if (url.empty() || url.find_first_of(std::string_view("\0 \t\r\n", 5)) != std::string_view::npos) return {};
    const std::string text(url);
    GError* raw = nullptr;
    uri_ptr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &raw));
    g_error_ptr err(raw);
    if (!uri) return {};
    const std::string scheme = lower(g_uri_get_scheme(uri.get()));
    const char* host = g_uri_get_host(uri.get());
    const bool web = scheme == "http" || scheme == "https";
    const bool has_host = host && *host;
    if (web && !has_host) return {};
    const auto colon = text.find(':');
    return scheme + text.substr(colon);
}

// Percent-decodes `text`; malformed escapes stay as they are.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
    auto normal = normalized_url(url);
    if (!normal) return false;
    // The scheme of the pattern is compared without regard to case as well.
    std::string pat(pattern);
    if (auto colon = pat.find(':'); colon != std::string::npos) pat = lower(pat.substr(0, colon)) + pat.substr(colon);
    return text_glob(pat, *normal);
}

bool url_allowed(const manifest::plugin_access& access, std::string_view url) {
    std::vector<const manifest::scope_lists*> lists(access.command_scopes.begin(), access.command_scopes.end());
    if (access.global_scope) lists.push_back(access.global_scope);
    for (const auto* l : lists) {
        for (const auto& e : l->deny) {
            if (e.what == manifest::scope_entry::kind::url && url_pattern_matches(e.pattern, url)) return false;
        }
    }
    for (const auto* l : lists) {
        for (const auto& e : l->allow) {
            if (e.what == manifest::scope_entry::kind::url && url_pattern_matches(e.pattern, url)) return true;
        }
    }
    return false;
}

namespace {

std::string trimmed_lower(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string_view::npos ? "" : lower(text.substr(first, last - first + 1));
}

// The fields a mail link may set: recipients, subject, text and the message
// it answers. Anything else (attach, attachment, a mail program's own
// extensions) could make the mail program do more than write a message.
bool mail_field_allowed(std::string_view raw_name) {
    const std::string name = trimmed_lower(percent_decoded(raw_name));
    return name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body" ||
           name == "in-reply-to";
}

// Fields whose value is free text, where a line break or a tab is part of
// the message.
bool free_text_field(std::string_view raw_name) {
    const std::string name = trimmed_lower(percent_decoded(raw_name));
    return name == "subject" || name == "body";
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); });
}

bool has_control_besides_line_breaks(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return is_control(u) && u != '\t' && u != '\r' && u != '\n';
    });
}

// Every piece of `text` after one of `separators` that reads "name=value"
// names an allowed field. The text before the first separator is not a field.
bool later_fields_allowed(std::string_view text, std::string_view separators) {
    for (auto at = text.find_first_of(separators); at != std::string_view::npos;
         at = text.find_first_of(separators, at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        const std::string_view piece = rest.substr(0, rest.find_first_of(separators));
        const auto equals = piece.find('=');
        if (equals != std::string_view::npos && !mail_field_allowed(piece.substr(0, equals))) return false;
    }
    return true;
}

// Addresses and message ids: no control character, and no field that a mail
// program decoding the text (once or more often) before it splits it would
// find behind a "?", "&" or ";" there. Real addresses need none of these
// encoded.
bool address_text_allowed(std::string_view raw) {
    std::string text(raw);
    for (int round = 0; round < 4; ++round) {
        std::string decoded = percent_decoded(text);
        if (round > 0 && decoded == text) break;
        text = std::move(decoded);
        if (has_control_character(text) || !later_fields_allowed(text, "?&;")) return false;
    }
    return true;
}

} // namespace

bool mailto_refused(std::string_view url) {
    if (url.size() < 7 || g_ascii_strncasecmp(url.data(), "mailto:", 7) != 0) return false;
    if (has_control_character(url)) return true;
    const auto query_at = url.find('?');
    if (!address_text_allowed(url.substr(7, query_at == std::string_view::npos ? url.npos : query_at - 7))) return true;
    if (query_at == std::string_view::npos) return false;
    // The query as written: fields split at "&", each name and value
    // percent-decoded on its own, as RFC 6068 reads it. Encoded "&", "=" and
    // "?" inside a value are its text (a link in a body, say).
    std::string_view rest = url.substr(query_at + 1);
    while (true) {
        const auto end = rest.find('&');
        const std::string_view field = rest.substr(0, end);
        if (!field.empty()) {
            const auto equals = field.find('=');
            const std::string_view name = field.substr(0, equals);
            const std::string_view value = equals == std::string_view::npos ? "" : field.substr(equals + 1);
            if (!mail_field_allowed(name)) return true;
            // Some mail programs also start a field at a ";" or a further "?".
            if (!later_fields_allowed(value, "?;")) return true;
            if (free_text_field(name)) {
                // Subject and text: line breaks and tabs (encoded) are text;
                // no other control character and no NUL.
                if (has_control_besides_line_breaks(percent_decoded(value))) return true;
            } else if (!address_text_allowed(value)) {
                return true;
            }
        }
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + 1);
    }
}

} // namespace vexlorin
