/*
 * Runs the checks that come before a call is fully decoded. token_equals compares in time that
 * depends only on length. text_carries_token looks only at the fixed opening of the text.
 * parse_call_text refuses text that is too long or nested too deep before nlohmann's non-throwing
 * parser sees it.
 */
#include "framework/bridge_message.hpp"

namespace vexlorin {

bool token_equals(std::string_view presented, std::string_view token) {
    if (token.empty() || presented.size() != token.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Differences are ORed together with no early exit, so every byte is compared whatever the
        // first mismatch.
        diff |= static_cast<unsigned char>(presented[i] ^ token[i]);
    }
    return diff == 0;
}

bool text_carries_token(std::string_view text, std::string_view token) {
    constexpr std::string_view head = R"({"t":")";
    if (token.empty() || text.size() < head.size() + token.size() + 1) return false;
    if (text.substr(0, head.size()) != head) return false;
    // The token must be followed by a closing quote: with token "abc" the text must start with
    // {"t":"abc". A longer token that merely begins with "abc" fails.
    return token_equals(text.substr(head.size(), token.size()), token) && text[head.size() + token.size()] == '"';
}

bool json_nesting_within(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > max_depth) return false;
            break;
        case ']':
        case '}':
            // A stray closer never takes the depth below zero. The actual syntax is left for the
            // parser to reject.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

nlohmann::json parse_call_text(std::string_view text, std::size_t max_size) {
    if (text.size() > max_size || !json_nesting_within(text, k_bridge_max_depth)) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

} // namespace vexlorin
