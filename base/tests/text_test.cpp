#include "orvane/base/text.hpp"

#include <gtest/gtest.h>

namespace orv::text {
namespace {

struct LossyCase {
    std::string input;
    std::string expected;
};

TEST(Text, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
    const std::string R = "\xEF\xBF\xBD";
    const LossyCase cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC3", R},                                  // truncated two-byte
        {"\xE2\x82", R},                              // truncated three-byte: one maximal subpart
        {"\xE2\x82x", R + "x"},
        {"\xF0\x9F\x98", R},                          // truncated four-byte
        {"\xED\xA0\x80", R + R + R},                  // encoded surrogate: three subparts
        {"\xC0\xAF", R + R},                          // overlong
        {"\xF4\x90\x80\x80", R + R + R + R},          // above U+10FFFF
        {"\x80\x80", R + R},                          // lone continuations
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Long ASCII runs around faults, as in log files.
        {"0123456789abcdef\xFF", "0123456789abcdef" + R},
        {"01234567\xFF" "89abcdefgh", "01234567" + R + "89abcdefgh"},
        {"0123456\xC3\xA9" "89abcdef\xC3", "0123456\xC3\xA9" "89abcdef" + R},
        {"0123456789abcde\xE2\x82\xAC" "0123456789abcdef", "0123456789abcde\xE2\x82\xAC" "0123456789abcdef"},
        {"\xFF" "0123456789abcdef" "\xFE", R + "0123456789abcdef" + R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.input), c.expected) << testing::PrintToString(c.input);
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << testing::PrintToString(c.input);
    }
}

TEST(Text, Utf16StrictAndLossy) {
    const std::u16string pair = u"a\xD83D\xDE00z";
    EXPECT_EQ(utf16_to_utf8(pair).value(), "a\xF0\x9F\x98\x80z");
    const std::u16string lone = {u'x', char16_t(0xD800), u'y'};
    EXPECT_FALSE(utf16_to_utf8(lone).has_value());
    EXPECT_EQ(utf16_to_utf8_lossy(lone), "x\xEF\xBF\xBDy");
    const std::u16string trailing = {char16_t(0xDC00)};
    EXPECT_EQ(utf16_to_utf8_lossy(trailing), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80\xC3\xA9"), (std::u16string{u'a', 0xD83D, 0xDE00, 0xE9}));
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space("  \t\r\nhello world\n"), "hello world");
    EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"), "x");  // NBSP, ideographic space, LS
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");    // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(""), "");
    EXPECT_EQ(trim_white_space("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace orv::text
