/*
 * Serves compressed embedded web assets: serve_asset maps a request URL to a table entry through
 * resolve_asset, Brotli-decompresses it into the response body and builds the headers. The request
 * is cut to its path, percent-decoded into UTF-8 with bad sequences replaced, and tried against
 * several keys before falling back to /index.html. The content type comes from a byte sniffer
 * first and the extension second, with .svg decided by name. HTML responses also get a
 * Content-Security-Policy that merges the table's and the page's hashes into the configured
 * policy.
 */
#include "asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace vexlorin::manifest {
namespace {

// Returns one hex digit's value in either case, or -1 so the caller leaves a bad escape as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the UTF-8 encoding of U+FFFD.
void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < in.size()) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t need = 0;
        // lo and hi bound only the first continuation byte; they rule out overlong forms,
        // surrogates and code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c == 0xE0) {
            need = 2;
            lo = 0xA0;
        } else if (c >= 0xE1 && c <= 0xEC) need = 2;
        else if (c == 0xED) {
            need = 2;
            hi = 0x9F;
        } else if (c >= 0xEE && c <= 0xEF) need = 2;
        else if (c == 0xF0) {
            need = 3;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) need = 3;
        else if (c == 0xF4) {
            need = 3;
            hi = 0x8F;
        } else {
            // Bytes that cannot start a sequence, such as a stray continuation byte, C0, C1 or F5
            // to FF, become one U+FFFD each.
            append_replacement(out);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need; ++j) {
            if (i + j >= in.size()) break;
            const unsigned char b = byte(i + j);
            const unsigned char l = (j == 1) ? lo : 0x80;
            const unsigned char h = (j == 1) ? hi : 0xBF;
            if (b < l || b > h) break;
        }
        // A failed sequence consumes the lead and every continuation byte that passed: E0 80 gives
        // U+FFFD for E0 and another for the lone 80, while E2 82 cut off by the end gives a single
        // U+FFFD.
        if (j > need) {
            out.append(in.substr(i, need + 1));
            i += need + 1;
        } else {
            append_replacement(out);
            i += j;
        }
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(std::span<const std::uint8_t> b, std::string_view sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin(), [](char a, std::uint8_t c) {
               return static_cast<std::uint8_t>(a) == c;
           });
}

// Recognises an HTML document the way browsers' sniffers do: optional
// leading white space, then a known opening tag followed by a blank or '>'.
bool looks_like_html(std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) ++i;
    static constexpr std::array<std::string_view, 17> tags = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    for (auto tag : tags) {
        // Needs room for the tag plus one following byte; i never exceeds b.size(), so the
        // subtraction cannot wrap.
        if (b.size() - i < tag.size() + 1) continue;
        bool match = true;
        for (std::size_t k = 0; k < tag.size(); ++k) {
            // Input is uppercased before comparing, so <html> matches <HTML, and <body> fails <B
            // because O follows, then matches <BODY.
            if (std::toupper(b[i + k]) != static_cast<unsigned char>(tag[k])) {
                match = false;
                break;
            }
        }
        // The byte after the tag must be a space or >, so <html followed by a newline, or <abbr>,
        // is not taken as HTML.
        const std::uint8_t end = b[i + tag.size()];
        if (match && (end == ' ' || end == '>')) return true;
    }
    return false;
}

std::string sniff(std::span<const std::uint8_t> b) {
    // Signatures holding NUL get explicit lengths; a plain literal would stop at its first NUL.
    if (starts_with_bytes(b, std::string_view("\0asm", 4))) return "application/wasm";
    if (starts_with_bytes(b, "\xFF\xD8\xFF")) return "image/jpeg";
    if (starts_with_bytes(b, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (starts_with_bytes(b, "GIF87a") || starts_with_bytes(b, "GIF89a")) return "image/gif";
    // WebP needs RIFF at the start and WEBP at offsets 8 to 11, hence the 12-byte minimum.
    if (b.size() >= 12 && starts_with_bytes(b, "RIFF") && std::equal(b.begin() + 8, b.begin() + 12, "WEBP"))
        return "image/webp";
    if (starts_with_bytes(b, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
    if (starts_with_bytes(b, "BM") && b.size() >= 14) return "image/bmp";
    if (starts_with_bytes(b, "%PDF-")) return "application/pdf";
    if (starts_with_bytes(b, "wOFF")) return "font/woff";
    if (starts_with_bytes(b, "wOF2")) return "font/woff2";
    if (starts_with_bytes(b, "OggS")) return "audio/ogg";
    if (looks_like_html(b)) return "text/html";
    return {};
}

std::string by_extension(std::string_view path) {
    struct Row {
        std::string_view ext, type;
    };
    // Case-sensitive suffixes checked in order; a path with none of these endings is served as
    // text/html.
    static constexpr std::array<Row, 8> rows = {{
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".html", "text/html"},
        {".json", "application/json"},
        {".ico", "image/vnd.microsoft.icon"},
        {".txt", "text/plain"},
        {".svg", "image/svg+xml"},
    }};
    for (const auto& r : rows) {
        if (ends_with(path, r.ext)) return std::string(r.type);
    }
    return "text/html";
}

std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > start) words.emplace_back(s.substr(start, i - start));
    }
    return words;
}

std::string_view path_of(std::string_view url) {
    if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url = url.substr(scheme + 3);
        auto slash = url.find('/');
        url = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
    }
    return url;
}

} // namespace

// Names compare ASCII case-insensitively; the first match wins, and the pointer stays valid only
// while headers is unchanged.
const std::string* asset_response::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return &v;
        }
    }
    return nullptr;
}

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after %; a short or non-hex escape stays literal, so %4 and %zz
        // pass through unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Decoded bytes can be anything, so they are repaired into valid UTF-8: %C3%28 becomes U+FFFD
    // followed by (.
    return utf8_lossy(bytes);
}

// Example: /settings/?tab=1 becomes settings and is tried as /settings, /settings.html,
// /settings/index.html, then /index.html, so nullptr means the table lacks /index.html.
const asset_entry* resolve_asset(const asset_table& table, std::string_view request_path) {
    std::string_view raw = path_of(request_path);
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode_lossy(raw);
    // An empty path, as for / or a bare origin, means the index page.
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);

    const std::string base = "/" + path;
    for (const std::string& key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
        if (const asset_entry* e = table.find(key)) return e;
    }
    return nullptr;
}

bool decompress_entry(const asset_table& table, const asset_entry& entry, std::vector<std::uint8_t>& out) {
    const auto packed = table.compressed(entry);
    // The buffer is sized to the recorded length and the decoded count must equal it, so a short
    // or oversized stream fails and leaves an empty body.
    out.resize(entry.size);
    std::size_t decoded = out.size();
    const auto rc = BrotliDecoderDecompress(packed.size(), packed.data(), &decoded, out.data());
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
        out.clear();
        return false;
    }
    return true;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
    // No sniffed signature covers SVG, so its name decides first.
    if (ends_with(path, ".svg")) return "image/svg+xml";
    std::string sniffed = sniff(bytes);
    // A sniffed type beats the extension, so an image stored under another name is still labelled
    // by its bytes.
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
    return by_extension(path);
}

std::string page_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                        std::span<const std::string_view> style_hashes) {
    struct Directive {
        std::string name;
        std::vector<std::string> sources;
    };
    std::vector<Directive> directives;
    // Splits the policy at semicolons into directives of a name and its sources; empty segments,
    // such as after a trailing semicolon, are skipped.
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t semi = policy.find(';', start);
        auto words =
            split_words(policy.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (!words.empty()) {
            Directive d{words.front(), {words.begin() + 1, words.end()}};
            directives.push_back(std::move(d));
        }
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    // Only when hashes exist: finds the first directive with exactly this name or appends one at
    // the end, puts 'self' first if it is absent, then appends each hash.
    const auto extend = [&](std::string_view name, std::span<const std::string_view> hashes) {
        if (hashes.empty()) return;
        auto it =
            std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
        if (it == directives.end()) {
            directives.push_back({std::string(name), {}});
            it = directives.end() - 1;
        }
        if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
            it->sources.insert(it->sources.begin(), "'self'");
        }
        for (auto h : hashes) it->sources.emplace_back(h);
    };
    extend("script-src", script_hashes);
    extend("style-src", style_hashes);

    // Example: default-src 'none'; script-src 'unsafe-eval' with script hash h becomes default-src
    // 'none'; script-src 'self' 'unsafe-eval' h.
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += " " + s;
    }
    return out;
}

asset_response serve_asset(const asset_table& table, std::string_view request_url, std::string_view policy,
                           std::string_view origin) {
    asset_response response;
    const asset_entry* entry = resolve_asset(table, request_url);
    // A missing entry gives 404 and a failed decompression 500; either way the body is empty and
    // only a text/plain Content-Type is sent, without the CORS header.
    if (!entry || !decompress_entry(table, *entry, response.body)) {
        response.status = entry ? 500 : 404;
        response.headers.emplace_back("Content-Type", "text/plain");
        return response;
    }
    // The type follows the matched entry's key, not the request, so a fallback to index.html is
    // labelled as HTML.
    response.headers.emplace_back("Content-Type", content_type_for(entry->key, response.body));
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    if (ends_with(entry->key, ".html")) {
        // Every HTML page allows the table-wide script hashes; its own script and style hashes are
        // added when the table lists the page.
        std::vector<std::string_view> scripts(table.script_hashes.begin(), table.script_hashes.end());
        std::vector<std::string_view> styles;
        if (const page_hashes* page = table.page(entry->key)) {
            scripts.insert(scripts.end(), page->scripts.begin(), page->scripts.end());
            styles.assign(page->styles.begin(), page->styles.end());
        }
        response.headers.emplace_back("Content-Security-Policy", page_policy(policy, scripts, styles));
        // For engines that honour it where "frame-ancestors" is not applied.
        response.headers.emplace_back("X-Frame-Options", "DENY");
    }
    return response;
}

} // namespace vexlorin::manifest
