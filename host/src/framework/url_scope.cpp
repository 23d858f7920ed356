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

// The fields a mail link may set: recipients, subject, text and the message
// it answers. Anything else (attach, attachment, a mail program's own
// extensions) could make the mail program do more than write a message.
bool mail_field_allowed(std::string_view raw_name) {
    const auto first = raw_name.find_first_not_of(" \t");
    const auto last = raw_name.find_last_not_of(" \t");
    const std::string name = first == std::string_view::npos ? "" : lower(raw_name.substr(first, last - first + 1));
    return name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body" ||
           name == "in-reply-to";
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// Fields are separated by "&"; some mail programs also split at ";" and at a
// further "?", so every one of them starts a field here. `need_value`: a
// field without "=" counts as a name too (else it is text of a value).
bool fields_allowed(std::string_view query, bool need_value) {
    while (true) {
        const auto end = query.find_first_of("&;?");
        const std::string_view field = query.substr(0, end);
        const auto equals = field.find('=');
        if (!field.empty() && (equals != std::string_view::npos || need_value) &&
            !mail_field_allowed(field.substr(0, equals)))
            return false;
        if (end == std::string_view::npos) return true;
        query.remove_prefix(end + 1);
    }
}

} // namespace

bool mailto_refused(std::string_view url) {
    if (url.size() < 7 || g_ascii_strncasecmp(url.data(), "mailto:", 7) != 0) return false;
    if (has_control_character(url)) return true;
    // As written: every field is an allowed one, names compared decoded.
    if (const auto query = url.find('?'); query != std::string_view::npos) {
        std::string_view rest = url.substr(query + 1);
        while (true) {
            const auto end = rest.find_first_of("&;?");
            const std::string_view field = rest.substr(0, end);
            if (!field.empty() && !mail_field_allowed(percent_decoded(field.substr(0, field.find('='))))) return true;
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    // As a mail program that decodes before it parses would read it (once or
    // more often): no control character or NUL, and no field with a value
    // other than the allowed ones, wherever the decoded text puts it.
    std::string text(url);
    for (int round = 0; round < 4; ++round) {
        std::string decoded = percent_decoded(text);
        if (decoded == text) break;
        text = std::move(decoded);
        if (has_control_character(text)) return true;
        const auto query = text.find('?');
        if (query != std::string::npos && !fields_allowed(std::string_view(text).substr(query + 1), false)) return true;
    }
    return false;
}

} // namespace vexlorin
