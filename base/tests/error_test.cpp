/*
 * Checks that an Error keeps the chain of errors it was built on and prints it from the outermost
 * inwards, and that a Result carries either a value or such an error.
 */
#include "orvane/base/error.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Error, PlainIsOutermostAndFullListsEveryCause) {
    const Error inner("No such file");
    // context returns a new error that has this one as its cause.
    const Error mid = inner.context("Unable to read C:\\x.json");
    const Error outer = mid.context("Load failed");
    EXPECT_EQ(outer.plain(), "Load failed");
    EXPECT_EQ(outer.full(), "Load failed: Unable to read C:\\x.json: No such file");
    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.cause()->message(), "Unable to read C:\\x.json");
    EXPECT_EQ(Error("alone").full(), "alone");
    EXPECT_EQ(Error("alone").cause(), nullptr);
}

TEST(Error, ResultCarriesValueOrError) {
    const auto half = [](int n) -> Result<int> {
        if (n % 2) return fail("odd", Error("cause"));
        return n / 2;
    };
    EXPECT_EQ(half(4).value(), 2);
    ASSERT_FALSE(half(3).has_value());
    EXPECT_EQ(half(3).error().full(), "odd: cause");
}

}  // namespace
}  // namespace orv
