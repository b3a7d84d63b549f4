/*
 * Checks a type that holds either a value or an error by building it from each side and reading it
 * back through ok(), value(), valueOr() and error(), for differing types, equal types, a move-only
 * value and no value at all.
 */
#include "platform/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using quillex::platform::Result;

enum class Problem { missing, damaged };

TEST(Result, HoldsExactlyOneOfValueAndError) {
    Result<int, Problem> good = 7;
    Result<int, Problem> bad = Problem::damaged;
    EXPECT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(good.value(), 7);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), Problem::damaged);
    EXPECT_EQ(bad.valueOr(3), 3);
    EXPECT_EQ(good.valueOr(3), 7);
}

TEST(Result, SameValueAndErrorTypeNeedsTheFailureTag) {
    // With std::string on both sides, a bare string becomes the value, and the failure() wrapper
    // is what marks the other as an error.
    Result<std::string, std::string> value = std::string("AAPL");
    Result<std::string, std::string> error = quillex::platform::failure(std::string("no keys"));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), "AAPL");
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error(), "no keys");
}

TEST(Result, MovesOutMoveOnlyValues) {
    Result<std::unique_ptr<int>, Problem> r = std::make_unique<int>(5);
    // A unique_ptr can't be copied, so value() is called on an rvalue Result to move the pointer
    // out.
    std::unique_ptr<int> p = std::move(r).value();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 5);
}

TEST(Result, VoidResultIsSuccessUnlessGivenAnError) {
    using Done = Result<void, std::string>;
    Done done;
    Result<void, std::string> refused = std::string("keyring locked");
    EXPECT_TRUE(done.ok());
    EXPECT_TRUE(Done::success().ok());
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "keyring locked");
}

}  // namespace
