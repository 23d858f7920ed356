/*
 * Checks the bridge's guards on incoming text. json_nesting_within counts bracket depth while
 * skipping string contents and their escapes. parse_call_text turns text that is too deep, over
 * its size limit, truncated or empty into a discarded value. text_carries_token and token_equals
 * decide whether a message opens with the expected token. The cases pin exact boundaries, so
 * changing k_bridge_max_depth or the token rules means revisiting them.
 */
#include "framework/bridge_message.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vexlorin;

namespace {

// Builds depth openers followed by as many closers, so nested(3) is "[[[]]]" with a depth of 3.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

} // namespace

TEST(BridgeMessage, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        bool within;
    };
    // The outer object adds one level, so depth-1 arrays reach exactly k_bridge_max_depth; the
    // case after it, with one more array, is the first refused.
    const std::string deepest_allowed = R"({"t":"x","a":)" + nested(k_bridge_max_depth - 1) + "}";
    // The last case shows that unmatched closers at the start do not make the text refused.
    const Case cases[] = {
        {"{}", true},
        {"12", true},
        {deepest_allowed, true},
        {R"({"t":"x","a":)" + nested(k_bridge_max_depth) + "}", false},
        {nested(k_bridge_max_depth + 1, '[', ']'), false},
        {std::string(k_bridge_max_depth + 1, '{'), false}, // unclosed: refused as soon as it is too deep
        {R"({"a":")" + std::string(500, '[') + R"("})", true},
        {R"({"a":"\")" + std::string(500, '{') + R"("})", true},         // an escaped quote does not end the string
        {R"({"a":"\\","b":)" + nested(k_bridge_max_depth) + "}", false}, // an escaped backslash does
        {"]]]]" + nested(3), true},
    };
    for (const auto& c : cases) {
        // Only the first 120 characters are printed, since some cases run to hundreds of brackets.
        EXPECT_EQ(json_nesting_within(c.text, k_bridge_max_depth), c.within) << c.text.substr(0, 120);
    }
}

TEST(BridgeMessage, DeepAndLargeCallsAreRefusedWithoutDecoding) {
    // The attack that ended the process: 200,000 nested arrays in the arguments.
    const std::string deep = R"({"t":"x","c":"plugin:app|version","a":)" + nested(200000) + "}";
    // The test name expects this to be refused without decoding, and the result is a discarded
    // value, not an exception.
    EXPECT_TRUE(parse_call_text(deep, k_bridge_max_call).is_discarded());

    const std::string ok = R"({"c":"plugin:app|version","a":{"s":")";
    const std::string tail = R"("}})";
    const std::size_t limit = 1000;
    // Pads the string field so the text is exactly limit bytes: 1000 less the prefix and the
    // three-byte tail gives the count of x characters.
    const std::string exact = ok + std::string(limit - ok.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(exact.size(), limit);
    auto parsed = parse_call_text(exact, limit);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["c"], "plugin:app|version");
    // A single extra byte, even whitespace, goes over the limit, so exactly limit bytes is the
    // most accepted.
    EXPECT_TRUE(parse_call_text(exact + " ", limit).is_discarded());

    // Truncated and empty texts both come back discarded instead of throwing.
    EXPECT_TRUE(parse_call_text("{\"c\":", limit).is_discarded());
    EXPECT_TRUE(parse_call_text("", limit).is_discarded());

    // At the limit the value decodes and copies as usual.
    auto at_limit = parse_call_text(R"({"a":)" + nested(k_bridge_max_depth - 1) + "}", limit);
    ASSERT_FALSE(at_limit.is_discarded());
    const nlohmann::json copy = at_limit["a"];
    EXPECT_EQ(copy, at_limit["a"]);
}

TEST(BridgeMessage, TheTokenIsRecognisedWhereThePageWritesIt) {
    const std::string token = "0123456789abcdef";
    struct Case {
        std::string text;
        bool carries;
    };
    const Case cases[] = {
        {R"({"t":"0123456789abcdef","c":"x"})", true},
        {R"({"t":"0123456789abcdef"})", true},
        {R"({"t":"0123456789abcdeX","c":"x"})", false},
        {R"({"t":"0123456789abcdef0","c":"x"})", false}, // longer
        {R"({"t":"0123456789abcde","c":"x"})", false},   // shorter
        {R"({"c":"x","t":"0123456789abcdef"})", false},  // not first
        {R"( {"t":"0123456789abcdef"})", false},
        {R"({"t":"0123456789abcdef)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text_carries_token(c.text, token), c.carries) << c.text;
    // An empty expected token is never carried, even by an empty t field.
    EXPECT_FALSE(text_carries_token(R"({"t":"","c":"x"})", ""));

    EXPECT_TRUE(token_equals(token, token));
    EXPECT_FALSE(token_equals("0123456789abcdeF", token));
    // Two empty strings do not compare equal, so an unset token matches nothing.
    EXPECT_FALSE(token_equals("", ""));
    EXPECT_FALSE(token_equals(token + "0", token));
}
