/*
 * Checks that a failed result keeps the message and code given to fail, that fail with only a
 * message gets the generic failed code, and that a success, with or without a value, reports an
 * empty message.
 */
#include "platform/result.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vexlorin;

TEST(Result, AFailureCarriesItsTextAndCode) {
    const result<int> refused = fail(error_code::not_allowed, "forbidden path: /etc/passwd");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "forbidden path: /etc/passwd");
    EXPECT_EQ(refused.code(), error_code::not_allowed);
    EXPECT_EQ(error_code_name(refused.code()), "not_allowed");

    const result<void> plain = fail("keyring get failed: no bus");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.message(), "keyring get failed: no bus");
    EXPECT_EQ(plain.code(), error_code::failed);
}

TEST(Result, ASuccessHasNoMessageToRead) {
    const result<void> done;
    EXPECT_TRUE(done);
    EXPECT_EQ(done.message(), "");
    const result<std::string> value = std::string("0.6.0");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "0.6.0");
    EXPECT_EQ(value.message(), "");
}
